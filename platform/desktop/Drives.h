#pragma once

#include "platform/desktop/MountTable.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// The drives of this machine as the desktop program lists them: every mounted block-device
// file system, named by its mount point. Fixed = a local block device whose disk does not say
// `removable` in sysfs; removable = it does; remote = a network file system.
namespace vx::platform {

// The classic drive type numbers, kept so callers can store and compare them.
enum class DriveType : int {
    Unknown = 0,
    Removable = 2,
    Fixed = 3,
    Remote = 4,
};

struct VolumeFacts {
    QString mountPoint;
    QString device;     // e.g. "/dev/sdb1"
    QString label;      // empty when the file system has none or udev does not know it
    QString serial;     // the file system's UUID as udev knows it, upper case; may be empty
    QString fileSystem; // e.g. "ext4"
    std::uint64_t totalBytes = 0;
    std::uint64_t freeBytes = 0; // available to the user (what a file manager shows)
    std::uint32_t maxComponentLength = 0;
    DriveType type = DriveType::Unknown;
};

// The facts of the volume mounted at `mountPoint` (nullopt when nothing is mounted there or
// its size cannot be read).
[[nodiscard]] std::optional<VolumeFacts> queryVolume(const QString& mountPoint);

// The type of a mount.
[[nodiscard]] DriveType driveTypeOf(const MountInfoEntry& entry);

// The present drives of one type, in mount-table order, each mount point once.
[[nodiscard]] QList<VolumeFacts> listDrives(DriveType type);

} // namespace vx::platform
