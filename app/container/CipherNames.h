#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vx::gui {

// Display names of the cipher ids, in ascending id order: the long names for lists, menus and
// combo boxes, the short names for the info tile. Built once, on first use.
[[nodiscard]] const std::map<std::uint32_t, std::string>& cipherLongNames();
[[nodiscard]] const std::map<std::uint32_t, std::string>& cipherShortNames();

} // namespace vx::gui
