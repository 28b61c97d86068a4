#pragma once

#include "common/ServiceRecords.h"
#include "platform/system/SharedObjects.h"
#include "service/DriverLink.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

// The volume operations that the service carries out for the container engine, on Linux:
// dismount (unmount, detach the loop device, remove the letter), drive-letter assignment
// (announce = attach a loop device; mount point <mount root>/X; letter link
// <runtime>/letters/X), formatting (mkfs, then mount) and Samba user shares.
//
// Every request is checked before anything is done: it must come from root or a member of
// the group vaultex, it must name one of Vaultex's own volumes (or a folder inside a mounted
// one), and when the driver (or this service) knows who mounted that volume, only that user
// or root may act on it. A refused request answers the operation's failure code.
namespace vx::service {

// Who sent a request: the process that held the channel's writers' lock when it arrived.
struct Requester {
    std::optional<platform::ProcessCredentials> credentials;
};

using ProgressSink = std::function<void(std::int32_t percent)>;

class VolumeOperations {
public:
    // controlDevice: the whole name of the driver's control device as the service found it
    // at start-up, used to ask the driver who mounted a volume when a request does not open
    // the control device itself.
    VolumeOperations(DriverLink& driver, std::string controlName);

    [[nodiscard]] ServiceResult dismountVolume(const DismountVolumeArgs& args, const Requester& requester);
    [[nodiscard]] ServiceResult assignDriveLetter(const AssignDriveLetterArgs& args,
                                                  const Requester& requester);
    [[nodiscard]] ServiceResult formatVolume(const FormatVolumeArgs& args, const Requester& requester,
                                             const ProgressSink& progress);
    [[nodiscard]] ServiceResult manageShare(const ManageShareArgs& args, const Requester& requester);

    // The slot of a Vaultex volume file named by `path` ("<runtime>/volumes/VaultexVolumeN",
    // "\\Device\\VaultexVolumeN" or "VaultexVolumeN"): only regular files inside the
    // driver's own volume folder, which must be a mount of its own owned by root.
    [[nodiscard]] static std::optional<unsigned> vaultexVolumeSlot(const std::string& path);
    [[nodiscard]] static std::string volumeFile(unsigned slot);

private:
    struct Owner {
        bool known = false;
        uid_t uid = 0;
        gid_t gid = 0;
    };

    [[nodiscard]] Owner ownerOf(unsigned slot, DriverSession* session);
    [[nodiscard]] bool authorized(const Requester& requester, const Owner& owner) const;
    [[nodiscard]] Owner ownerForFiles(const Requester& requester, const Owner& owner) const;
    // The loop device of the Vaultex volume that letter X's link or mount point names.
    [[nodiscard]] std::optional<std::pair<unsigned, std::string>> volumeOfLetter(char letter) const;
    [[nodiscard]] bool mountLetter(char letter, const std::string& loop, const Owner& owner);

    DriverLink& m_driver;
    std::string m_controlName;
    // Who asked for each slot's letter: the fallback record of the mounting user when the
    // driver cannot say.
    std::array<std::optional<Owner>, 16> m_assignedBy;
};

} // namespace vx::service
