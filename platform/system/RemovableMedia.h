#pragma once

#include <string>

namespace vx::platform {

// Whether the file system holding `path` lives on removable media (a USB stick, a card):
// the block device of the path's file system, or for a file system without one of its own
// (FUSE drivers for FAT, exFAT and NTFS) the device its mount names as source, is marked
// removable in sysfs (a partition by its disk).
[[nodiscard]] bool isOnRemovableMedia(const std::string& path);

// The same for a block device given by name ("sdb1") or node ("/dev/sdb1").
[[nodiscard]] bool isRemovableBlockDevice(const std::string& device);

} // namespace vx::platform
