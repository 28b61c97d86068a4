#pragma once

#include <vector>

namespace vx::gui {

// The widths of a list's columns: each its share (`percents`) of the `available` width,
// but never less than the width its texts need (`needed`). A column that needs more takes
// it from the others' room beyond their own needs, in proportion to that room; when the
// needs together exceed the width, every column gets what it needs (the list scrolls).
[[nodiscard]] std::vector<int> columnWidths(int available, const std::vector<int>& percents,
                                            const std::vector<int>& needed);

} // namespace vx::gui
