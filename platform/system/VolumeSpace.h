#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace vx::platform {

// What the file system that holds a folder offers a new file.
struct VolumeSpace {
    std::uint64_t available = 0;   // bytes the calling user may still allocate
    std::uint64_t maxFileSize = 0; // the largest file it can hold; 0 when it sets no limit of its own
    bool isFat = false;            // a FAT file system (msdos, vfat, or one mounted through FUSE as such)
    bool readOnly = false;         // mounted read-only
};

// The file system of `folder` (which must exist).
[[nodiscard]] std::error_code volumeSpace(const std::string& folder, VolumeSpace& out);

} // namespace vx::platform
