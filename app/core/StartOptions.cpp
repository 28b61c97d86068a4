/*
 * Sorts each argument in turn into a switch, a container path or nothing.
 */
#include "app/core/StartOptions.h"

namespace vx::gui {

StartOptions parseStartOptions(const std::vector<std::string>& arguments) {
    StartOptions options;
    for (const auto& argument : arguments) {
        const std::string word = argument.size() >= 2 ? argument.substr(1) : std::string();
        const bool switchForm = !word.empty() && (argument.front() == '-' || argument.front() == '/');
        if (switchForm && word == "minimize") {
            options.minimize = true;
        } else if (switchForm && word == "sleep") {
            options.sleep = true;
        } else if (!argument.empty() && argument.front() != '-') {
            // Paths such as /home/u/a.vxc also have the switch form, so they get here only after
            // both words fail to match.
            options.containerFile = argument;
        }
    }
    return options;
}

} // namespace vx::gui
