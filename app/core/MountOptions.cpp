/*
 * Converts between a row of the mount dialog's letter list, the letter to mount with and the text
 * saved for a container. Settings are loaded by container path, letterEntry picks the row to
 * select, letterOf gives the letter for the chosen row, and driveLetterValue gives the text that
 * store saves. A letter is saved instead of its row number because rows shift with the letters
 * that are free. Two separate helpers propose a share name and look for a container in a root
 * folder.
 */
#include "app/core/MountOptions.h"

#include "support/FolderEnumerator.h"
#include "support/PathUtils.h"

#include <algorithm>
#include <cctype>

namespace vx::gui {

namespace {

// For "/data/a.vxc" and "read_only" this gives "/data/a.vxc_read_only", so a container's settings
// belong to the exact path text.
std::string valueName(const std::string& path, const char* suffix) {
    return path + "_" + suffix;
}

// A missing value and any text other than "1" both read as off.
bool flag(const ToralUtilities::CRegistryCache& cache, const std::string& path, const char* suffix) {
    const auto value = cache.get(valueName(path, suffix));
    return value && *value == "1";
}

} // namespace

// Rows 0 and 1 are the fixed choices, hence the offset of 2: with D and F free, 'F' is at index 1
// and gets entry 3.
std::optional<int> LetterChoices::entryOf(char letter) const {
    const auto it = std::find(freeLetters.begin(), freeLetters.end(), letter);
    if (it == freeLetters.end()) {
        return std::nullopt;
    }
    return 2 + static_cast<int>(it - freeLetters.begin());
}

// The reverse of entryOf. An entry outside the list gives 0, the same answer as "Default".
char LetterChoices::letterOf(int entry) const {
    if (entry == kDefault) {
        return '\0';
    }
    if (entry == kFirstFree) {
        return firstFree();
    }
    const int index = entry - 2;
    if (index < 0 || index >= static_cast<int>(freeLetters.size())) {
        return '\0';
    }
    return freeLetters[static_cast<std::size_t>(index)];
}

std::optional<SavedMountSettings> SavedMountSettings::load(const ToralUtilities::CRegistryCache& cache,
                                                           const std::string& path) {
    // This value decides whether settings exist at all; the others may be missing and then read as
    // off or empty.
    const auto letter = cache.get(valueName(path, "drive_letter"));
    if (!letter) {
        return std::nullopt;
    }
    SavedMountSettings saved;
    saved.driveLetter = *letter;
    saved.readOnly = flag(cache, path, "read_only");
    saved.runExplorer = flag(cache, path, "run_explorer");
    saved.shareReadOnly = flag(cache, path, "share_read_only");
    saved.shareName = cache.get(valueName(path, "share_name")).value_or("");
    saved.shareDescription = cache.get(valueName(path, "share_description")).value_or("");
    return saved;
}

void SavedMountSettings::store(ToralUtilities::CRegistryCache& cache, const std::string& path) const {
    cache.set(valueName(path, "drive_letter"), driveLetter);
    cache.set(valueName(path, "read_only"), readOnly ? "1" : "0");
    cache.set(valueName(path, "run_explorer"), runExplorer ? "1" : "0");
    cache.set(valueName(path, "share_read_only"), shareReadOnly ? "1" : "0");
    cache.set(valueName(path, "share_name"), shareName);
    cache.set(valueName(path, "share_description"), shareDescription);
}

int SavedMountSettings::letterEntry(const LetterChoices& choices) const {
    if (driveLetter == "0") {
        return LetterChoices::kDefault;
    }
    if (driveLetter == "1") {
        return LetterChoices::kFirstFree;
    }
    // A saved "f" matches a free 'F'. Empty or longer text, or a letter now in use, falls through
    // to "Default".
    if (driveLetter.size() == 1) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(driveLetter.front())));
        if (const auto entry = choices.entryOf(letter)) {
            return *entry;
        }
    }
    return LetterChoices::kDefault;
}

std::string SavedMountSettings::driveLetterValue(const LetterChoices& choices, int entry) {
    if (entry == LetterChoices::kDefault || entry == LetterChoices::kFirstFree) {
        return std::to_string(entry);
    }
    const char letter = choices.letterOf(entry);
    return letter == '\0' ? "0" : std::string(1, letter);
}

// "/data/work.vxc" becomes "VX_WORK". Upper-casing goes byte by byte.
std::string defaultShareName(const std::string& containerPath) {
    std::string share = "VX_" + ToralUtilities::baseNameOf(containerPath);
    std::transform(share.begin(), share.end(), share.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return share;
}

std::string containerOnDrive(const std::string& rootFolder) {
    std::string found;
    ToralUtilities::FolderEnumerator walker(
        [&](const ToralUtilities::FindRecord& record, const std::string& full) {
            // Links are reported with the reparse-point attribute; a link is not a file on the drive.
            if ((record.attributes & ToralUtilities::kAttributeReparsePoint) == 0) {
                std::string extension = ToralUtilities::extensionOf(record.name);
                std::transform(extension.begin(), extension.end(), extension.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
                if (extension == "vxc") {
                    // Each match replaces the one before, and the walk goes on, so the last one
                    // wins.
                    found = full;
                }
            }
            return true;
        });
    walker.recurse = false;
    walker.reportFolders = false;
    walker.reportFiles = true;
    walker.enumerate(rootFolder);
    return found;
}

} // namespace vx::gui
