#pragma once

#include "platform/system/SharedObjects.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What the service asks of the volume driver, over its control device (the VaultexKrnl
// daemon's socket <runtime dir>/<device name>): whether it can be opened, the volume
// behind a letter, the link name of a newly announced volume, and who mounted a slot.
namespace vx::service {

struct DriverVolume {
    std::uint32_t slot = 0;
    std::string linkName; // the mount-manager link name (the loop device), empty when none
};

struct VolumeOwner {
    uid_t uid = 0;
    gid_t gid = 0;
};

class DriverSession {
public:
    virtual ~DriverSession() = default;
    // CTL_QUERY_VOLUME for a letter; nullopt when the driver knows no volume with it.
    [[nodiscard]] virtual std::optional<DriverVolume> queryVolume(char letter) = 0;
    // IOCTL_MOUNTDEV_LINK_CREATED for a slot, with the link name reported by the system.
    [[nodiscard]] virtual bool reportLinkCreated(std::uint32_t slot, const std::string& linkName) = 0;
    // Who mounted a slot; nullopt when the driver cannot say (not mounted, older driver).
    [[nodiscard]] virtual std::optional<VolumeOwner> volumeOwner(std::uint32_t slot) = 0;
};

class DriverLink {
public:
    virtual ~DriverLink() = default;
    // Opens the control device by its whole name (e.g. "VaultexControl0"), the socket of
    // that name in the runtime directory; nullptr when it cannot be opened.
    [[nodiscard]] virtual std::unique_ptr<DriverSession> open(const std::string& deviceName) = 0;
    // Whether the driver answers on its control device at all: the start-up test.
    [[nodiscard]] virtual bool isPresent(const std::string& deviceName) = 0;
};

// The real driver, through its control socket in the runtime directory.
[[nodiscard]] std::unique_ptr<DriverLink> makeDriverLink();

// Whether a control device name is acceptable: a plain name, never a path.
[[nodiscard]] bool isPlainControlName(const std::string& name);

} // namespace vx::service
