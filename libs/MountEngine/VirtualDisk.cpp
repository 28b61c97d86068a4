#include "libs/MountEngine/VirtualDisk.h"

#include "libs/MountEngine/DriverConnection.h"
#include "libs/MountEngine/EnginePaths.h"
#include "platform/system/FileFacts.h"
#include "platform/system/VolumeTools.h"

#include <fstream>
#include <utility>

namespace vx::engine {

VirtualDisk::VirtualDisk(char letter, control::VolumeQueryReply info)
    : m_letter(letter), m_info(std::move(info)) {}

std::optional<control::VolumeQueryReply> VirtualDisk::query(char letter) {
    DriverConnection driver;
    if (!driver.open()) {
        return std::nullopt;
    }
    control::VolumeQueryReply info;
    if (!driver.client().queryVolume(letter, info).ok()) {
        return std::nullopt;
    }
    return info;
}

int VirtualDisk::getKind() const {
    return m_info.kind == control::BACKING_RAM ? kDiskKindRam : kDiskKindFile;
}

void VirtualDisk::refresh() {
    if (auto info = query(m_letter)) {
        m_info = std::move(*info);
    } else {
        // The disk is gone (or the driver with it): nothing of it is present any more.
        m_info.mediaLost = true;
    }
}

std::string VirtualDisk::getMountPoint() const {
    std::string point = EnginePaths::mountPoint(m_letter);
    return platform::mountAt(point) ? point : std::string();
}

std::string VirtualDisk::getFileSystem() const {
    const auto mount = platform::mountAt(EnginePaths::mountPoint(m_letter));
    if (!mount) {
        return {};
    }
    // The service notes the name it probed when it mounted the disk (root's file): the mount
    // table cannot tell FAT from FAT32, nor NTFS from another FUSE file system.
    const std::string note = EnginePaths::runtimeDirectory() + "/notes/fs-" + std::string(1, m_letter);
    if (auto facts = platform::fileFacts(note); facts && facts->regular && facts->uid == 0) {
        std::ifstream in(note);
        std::string name;
        if (std::getline(in, name) && !name.empty() && name.size() < 32) {
            return name;
        }
    }
    return platform::displayNameOfMountType(mount->type);
}

} // namespace vx::engine
