/*
 * Turns the program's arguments into start flags; order and repeats make no difference.
 */
#include "gui/core/StartOptions.h"

namespace vx::gui {

StartOptions parseStartOptions(const std::vector<std::string>& arguments) {
    StartOptions options;
    for (const auto& argument : arguments) {
        // The length test comes first, so front() is not called on an empty argument.
        if (argument.size() < 2 || (argument.front() != '-' && argument.front() != '/')) {
            continue;
        }
        const std::string word = argument.substr(1);
        if (word == "minimize") {
            options.minimize = true;
        } else if (word == "sleep") {
            options.sleep = true;
        }
    }
    return options;
}

} // namespace vx::gui
