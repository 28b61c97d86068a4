#pragma once

#include <string>
#include <vector>

namespace vx::gui {

// The desktop program's switches: "-minimize" (logon start: hidden, wait for the driver,
// mount the startup list) and "-sleep" (wait two seconds first), each also with "/" instead
// of "-", compared exactly. Everything else is ignored.
struct StartOptions {
    bool minimize = false;
    bool sleep = false;
};

[[nodiscard]] StartOptions parseStartOptions(const std::vector<std::string>& arguments);

} // namespace vx::gui
