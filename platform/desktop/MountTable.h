#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string_view>
#include <vector>

// The mount table as the kernel reports it in /proc/self/mountinfo, reduced to what the
// desktop program calls a volume: a mount whose source is a block device that still exists.
namespace vx::platform {

struct MountInfoEntry {
    QString root;            // the folder of the file system that is mounted ("/" for all of it)
    QString mountPoint;      // unescaped ("\040" is a blank)
    QString source;          // the mount source, e.g. "/dev/sdb1"
    QString fileSystem;      // e.g. "ext4", "fuseblk"
    std::uint32_t major = 0; // the st_dev of the mount (0 for btrfs and FUSE)
    std::uint32_t minor = 0;
};

// Parses mountinfo text; malformed lines are skipped.
[[nodiscard]] std::vector<MountInfoEntry> parseMountInfo(std::string_view text);

// Reads and parses a mountinfo file (empty on error).
[[nodiscard]] std::vector<MountInfoEntry>
readMountInfo(const QString& path = QStringLiteral("/proc/self/mountinfo"));

// True when the mount is backed by a block device that is present right now: its device
// number names a block device in sysfs, or its source is a block device node.
[[nodiscard]] bool isBlockDeviceMount(const MountInfoEntry& entry);

// Whether the mount shows a whole file system: not a bind mount of one of its folders or
// files (container runtimes bind single files such as /etc/hosts). btrfs mounts count
// whatever their root, since a btrfs system is usually a subvolume.
[[nodiscard]] bool isWholeFileSystem(const MountInfoEntry& entry);

// Mount points of the present block-device mounts of whole file systems, sorted, without
// duplicates.
[[nodiscard]] QStringList volumeMountPoints(const std::vector<MountInfoEntry>& entries);

} // namespace vx::platform
