#pragma once

#include "support/CRegistryCache.h"

#include <optional>
#include <string>
#include <vector>

namespace vx::gui {

// What the mount dialog shows and returns, without the window: the letter list, the saved
// settings of a container, the default share name and the letter an entry stands for.
//
// Letter entries: 0 "Default" (the slot's own letter), 1 "First free letter", then "X:" for
// every letter not in use when the dialog opened.
struct LetterChoices {
    static constexpr int kDefault = 0;
    static constexpr int kFirstFree = 1;

    std::vector<char> freeLetters; // in order, entries 2…

    [[nodiscard]] int entryCount() const { return 2 + static_cast<int>(freeLetters.size()); }
    // The entry of a letter, or nullopt when it is not free.
    [[nodiscard]] std::optional<int> entryOf(char letter) const;
    // The letter to mount with: 0 for "Default", the first free letter for "First free
    // letter" (0 when none is free), the entry's own letter otherwise.
    [[nodiscard]] char letterOf(int entry) const;
    [[nodiscard]] char firstFree() const { return freeLetters.empty() ? '\0' : freeLetters.front(); }
};

// The saved mount settings of one container (the "Cache" values "<path>_drive_letter", …).
struct SavedMountSettings {
    std::string driveLetter; // "0", "1" or one letter
    bool readOnly = false;
    bool runExplorer = false;
    bool shareReadOnly = false;
    std::string shareName;
    std::string shareDescription;

    // Present when the container has a "drive_letter" value.
    [[nodiscard]] static std::optional<SavedMountSettings> load(const ToralUtilities::CRegistryCache& cache,
                                                                const std::string& path);
    void store(ToralUtilities::CRegistryCache& cache, const std::string& path) const;
    // The entry the saved letter selects: "0"/"1" their entries, a letter its entry when it
    // is free, "Default" otherwise.
    [[nodiscard]] int letterEntry(const LetterChoices& choices) const;
    // The stored form of the selected entry: "0", "1" or the letter.
    [[nodiscard]] static std::string driveLetterValue(const LetterChoices& choices, int entry);
};

// "VX_" and the container's file name without its last extension, upper-cased.
[[nodiscard]] std::string defaultShareName(const std::string& containerPath);

// The file of a removable drive's root folder that the flash-drive automount offers: the
// last regular file, in listing order, whose extension is "vxc" in any letter case; empty
// when there is none. No folders, no recursion.
[[nodiscard]] std::string containerOnDrive(const std::string& rootFolder);

} // namespace vx::gui
