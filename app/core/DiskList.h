#pragma once

#include "app/external/IDriveControl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx::gui {

// One mounted disk as the lists show it, copied out of the engine's visit (the engine's disk
// objects do not outlive the call).
struct DiskRow {
    char letter = 0;
    std::string name; // "E:"
    std::uint64_t size = 0;
    int kind = engine::kDiskKindFile;
    std::uint32_t cipherId = 0;
    bool readOnly = false;
    std::string containerPath;
    std::string mountPoint;
    std::string fileSystem; // "NTFS", "FAT32", "ext4", …; empty when none is mounted
    bool mediaPresent = true;
};

// The disks in the engine's order; empty when the engine cannot list them.
[[nodiscard]] std::vector<DiskRow> collectDisks(engine::IDriveControl& engine);

// Column texts of a disk row before translation: "Disk", "Size, MB", "Location",
// "Encryption", "Access".
[[nodiscard]] std::string diskSizeText(const DiskRow& row); // MB, integer division
[[nodiscard]] const char* diskLocationText(const DiskRow& row);
[[nodiscard]] std::string diskCipherText(const DiskRow& row);
[[nodiscard]] const char* diskAccessText(const DiskRow& row);

// The mounted disk whose container is `path` (compared exactly: Linux paths differ by case).
[[nodiscard]] const DiskRow* diskOfContainer(const std::vector<DiskRow>& disks, const std::string& path);

// The favourite rows: path and whether some mounted disk has it.
struct FavoriteRow {
    std::string path;
    bool mounted = false;
};
[[nodiscard]] std::vector<FavoriteRow> favoriteRows(const std::vector<std::string>& favorites,
                                                    const std::vector<DiskRow>& disks);

// Letters of the disks whose container medium is gone.
[[nodiscard]] std::vector<char> lettersWithoutMedia(const std::vector<DiskRow>& disks);

} // namespace vx::gui
