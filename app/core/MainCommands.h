#pragma once

namespace vx::gui {

// The main window's commands by their numbers: the keys of the enabled-state table below and
// of the window's actions (each action is named "command<number>"). The fixed commands lie below
// the language items (60000 + i) and those below the favourites (100000 + i), so no fixed
// command is ever taken for a list item.
enum Command : int {
    kCmdCreateContainer = 32775,
    kCmdCreateFlashContainer = 32823,
    kCmdEditContainer = 32803,
    kCmdBackupHeader = 32816,
    kCmdRestoreHeader = 32817,
    kCmdExpertMode = 32841,
    kCmdQuit = 32811,
    kCmdExplore = 32794,
    kCmdFormat = 32796,
    kCmdDefragment = 32799,
    kCmdProperties = 32802,
    kCmdAddToFavorites = 32814,
    kCmdMount = 32774,
    kCmdUnmount = 32772,
    kCmdUnmountAll = 32782,
    kCmdOrganizeFavorites = 32826,
    kCmdEncryptFile = 32808,
    kCmdDecryptFile = 32809,
    kCmdTextEncrypter = 32825,
    kCmdPasswordGenerator = 32824,
    kCmdWipeManager = 32827,
    kCmdOptions = 32810,
    kCmdContents = 32804,
    kCmdFeedback = 32834,
    kCmdHomePage = 32819,
    kCmdCheckUpdates = 32835,
    kCmdAbout = 57664,
    kCmdShow = 32792,
    kCmdMountFavorite = 32830,
    kCmdEditFavorite = 32839,
    kCmdRemoveFavorite = 32829,
    kCmdClearFavorites = 32831,
    kCmdAddFavoriteFile = 32832,
    kCmdLanguageFirst = 60000,
    kCmdFavoriteFirst = 100000,
};

// What a command's enabled state depends on.
enum class Needs {
    Nothing,
    SelectedDisk,
    SelectedDiskWithDefragmenter, // ext4 with e4defrag
    SelectedDiskNotYetFavorite,
    AnyDisk,
    SelectedFavorite,
};

struct CommandRule {
    int command;
    Needs needs;
};

// Every fixed command (all but the favourites' and the languages' items), once, with what it
// needs to be enabled. A number that is neither here nor a list item is never enabled.
inline constexpr CommandRule kCommandRules[] = {
    {kCmdCreateContainer, Needs::Nothing},
    {kCmdCreateFlashContainer, Needs::Nothing},
    {kCmdEditContainer, Needs::Nothing},
    {kCmdBackupHeader, Needs::Nothing},
    {kCmdRestoreHeader, Needs::Nothing},
    {kCmdExpertMode, Needs::Nothing},
    {kCmdQuit, Needs::Nothing},
    {kCmdExplore, Needs::SelectedDisk},
    {kCmdFormat, Needs::SelectedDisk},
    {kCmdDefragment, Needs::SelectedDiskWithDefragmenter},
    {kCmdProperties, Needs::SelectedDisk},
    {kCmdAddToFavorites, Needs::SelectedDiskNotYetFavorite},
    {kCmdMount, Needs::Nothing},
    {kCmdUnmount, Needs::SelectedDisk},
    {kCmdUnmountAll, Needs::AnyDisk},
    {kCmdOrganizeFavorites, Needs::Nothing},
    {kCmdEncryptFile, Needs::Nothing},
    {kCmdDecryptFile, Needs::Nothing},
    {kCmdTextEncrypter, Needs::Nothing},
    {kCmdPasswordGenerator, Needs::Nothing},
    {kCmdWipeManager, Needs::Nothing},
    {kCmdOptions, Needs::Nothing},
    {kCmdContents, Needs::Nothing},
    {kCmdFeedback, Needs::Nothing},
    {kCmdHomePage, Needs::Nothing},
    {kCmdCheckUpdates, Needs::Nothing},
    {kCmdAbout, Needs::Nothing},
    {kCmdShow, Needs::Nothing},
    {kCmdMountFavorite, Needs::SelectedFavorite},
    {kCmdEditFavorite, Needs::Nothing},
    {kCmdRemoveFavorite, Needs::SelectedFavorite},
    {kCmdClearFavorites, Needs::Nothing},
    {kCmdAddFavoriteFile, Needs::Nothing},
};

// What the enabled state of a command depends on.
struct CommandState {
    bool diskSelected = false;
    // The selected disk is a file container with a path that is not yet a favourite.
    bool selectedDiskCanBeFavorite = false;
    int diskCount = 0;
    // The selected disk's file system has a defragmenter here.
    bool defragmenterAvailable = false;
    // A row of the favourites list is selected.
    bool favoriteSelected = false;
    int favoriteCount = 0;
    int languageCount = 0;
};

[[nodiscard]] bool isCommandEnabled(int command, const CommandState& state);

} // namespace vx::gui
