#include "libs/MountEngine/VirtualDisk.h"

#include <utility>

#include "libs/MountEngine/DriverConnection.h"
#include "libs/MountEngine/EnginePaths.h"
#include "platform/system/VolumeTools.h"

namespace vx::engine {

VirtualDisk::VirtualDisk(char letter, control::VolumeQueryReply info) : m_letter(letter), m_info(std::move(info)) {}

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

} // namespace vx::engine
