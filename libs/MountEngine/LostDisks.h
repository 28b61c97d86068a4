#pragma once

#include <vector>

namespace vx::engine {

// The calling user's disks that were lost when the driver stopped under them, by letter, as
// the service noted them when it cleared what the dead volumes left. Each is reported once:
// taking a note empties it.
[[nodiscard]] std::vector<char> takeLostDisks();

} // namespace vx::engine
