#include "app/core/MainCommands.h"

namespace vx::gui {

bool isCommandEnabled(int command, const CommandState& state) {
    if (command >= kCmdFavoriteFirst) {
        return command - kCmdFavoriteFirst < state.favoriteCount;
    }
    if (command >= kCmdLanguageFirst) {
        return command - kCmdLanguageFirst < state.languageCount;
    }
    switch (command) {
    case kCmdExplore:
    case kCmdFormat:
    case kCmdProperties:
    case kCmdUnmount:
        return state.diskSelected;
    case kCmdDefragment:
        return state.diskSelected && state.defragmenterAvailable;
    case kCmdAddToFavorites:
        return state.diskSelected && state.selectedDiskCanBeFavorite;
    case kCmdUnmountAll:
        return state.diskCount > 0;
    default:
        return true;
    }
}

} // namespace vx::gui
