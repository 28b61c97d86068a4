/*
 * Decides whether a command is enabled: list items by their position against the current count,
 * fixed commands by looking up their need in kCommandRules and testing it against the state.
 */
#include "app/core/MainCommands.h"

#include <algorithm>
#include <iterator>

namespace vx::gui {

bool isCommandEnabled(int command, const CommandState& state) {
    // The higher range must be tested first, since a favourite's number also passes the language
    // test. With three favourites, 100002 is enabled and 100003 is not.
    if (command >= kCmdFavoriteFirst) {
        return command - kCmdFavoriteFirst < state.favoriteCount;
    }
    if (command >= kCmdLanguageFirst) {
        return command - kCmdLanguageFirst < state.languageCount;
    }
    const auto* const rule = std::find_if(std::begin(kCommandRules), std::end(kCommandRules),
                                          [command](const CommandRule& r) { return r.command == command; });
    if (rule == std::end(kCommandRules)) {
        return false;
    }
    switch (rule->needs) {
    case Needs::Nothing:
        return true;
    case Needs::SelectedDisk:
        return state.diskSelected;
    case Needs::SelectedDiskWithDefragmenter:
        return state.diskSelected && state.defragmenterAvailable;
    case Needs::SelectedDiskNotYetFavorite:
        return state.diskSelected && state.selectedDiskCanBeFavorite;
    case Needs::AnyDisk:
        return state.diskCount > 0;
    case Needs::SelectedFavorite:
        return state.favoriteSelected;
    }
    return false;
}

} // namespace vx::gui
