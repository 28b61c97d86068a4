#pragma once

#include <string>
#include <vector>

namespace vx::gui {

// The desktop program's switches: "-minimize" (logon start: hidden, wait for the driver,
// mount the startup list) and "-sleep" (wait two seconds first), each also with "/" instead
// of "-", compared exactly. An argument that is neither a switch nor starts with "-" names a
// container to mount (what the file manager passes for a double-clicked .vxc file); the last
// one counts. Everything else is ignored.
struct StartOptions {
    bool minimize = false;
    bool sleep = false;
    std::string containerFile;
};

[[nodiscard]] StartOptions parseStartOptions(const std::vector<std::string>& arguments);

} // namespace vx::gui
