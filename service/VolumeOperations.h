#pragma once

#include "common/ServiceRecords.h"
#include "platform/system/SharedObjects.h"
#include "service/DriverLink.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The volume operations that the service carries out for the container engine, on Linux:
// dismount (unmount, detach the loop device, remove the letter), drive-letter assignment
// (announce = attach a loop device; mount point <mount root>/X; letter link
// <runtime>/letters/X), formatting (mkfs, then mount) and Samba user shares.
//
// Every request is checked before anything is done: it must come from root or a member of
// the group vaultex, it must name one of Vaultex's own volumes (or a folder inside a mounted
// one), and when the driver (or this service) knows who mounted that volume, only that user
// or root may act on it; when the driver cannot tell who mounted it, only root may (the
// service fails closed). A refused request answers the operation's failure code.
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

    // Clears what volumes of a driver that died left behind (the driver was killed, or
    // restarted under them): file systems on their loop devices are unmounted lazily, the
    // loop devices detached, the letters' links and mount points removed, and each owner
    // gets a note that the disk was lost. Volumes of the running driver are not touched.
    // Answers the letters freed.
    std::vector<char> clearLeftovers();
    // clearLeftovers() when the driver's volume folder is another mount than at the last look
    // (the driver came back, or went), from the mount table alone: it never waits on the driver.
    void clearLeftoversIfDriverChanged();

    // Creates or repairs the service's folders, at start: the runtime folder with letters/
    // and lost/ in it (root's, group vaultex, mode 0750: members read them, only root
    // changes a name) and the mount root (root's, 0755). A folder that another user made, or
    // a link in the place of one, is refused; `where` names it.
    [[nodiscard]] static std::error_code prepareFolders(std::string& where);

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
    // Makes letter X's mount point and mounts the disk's file system there. `mounted` tells
    // whether a file system was mounted; without one, `reason` says why (none was found, no
    // driver, or the mount program's own words). False when the mount point could not be made.
    [[nodiscard]] bool mountLetter(char letter, const std::string& loop, const Owner& owner, bool& mounted,
                                   std::string& reason);
    // The notes beside the replies (see notesDirectory()): why the requester's last request
    // failed (empty text removes the note), and the file system mounted at a letter.
    void noteReason(const Requester& requester, const std::string& text);
    void noteFileSystem(char letter, const std::string& name);

    [[nodiscard]] bool leftoverLoop(const std::string& loop) const;
    // Deletes the shares the service made for disks that are gone from their letter or now
    // belong to another user (and every share of the letter `leaving`), with their records.
    void dropShares(std::optional<char> leaving = std::nullopt);
    void noteLostDisk(char letter, std::optional<uid_t> owner);

    DriverLink& m_driver;
    std::string m_controlName;
    // Who owns the disk at each letter, from the assignment: a lost disk's owner is told.
    std::array<std::optional<uid_t>, 26> m_letterOwners;
    std::optional<dev_t> m_volumesMount; // the driver's volume folder at the last look
};

} // namespace vx::service
