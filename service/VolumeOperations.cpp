#include "service/VolumeOperations.h"

#include "platform/system/FileFacts.h"
#include "platform/system/TrustedFolder.h"
#include "platform/system/VolumeTools.h"
#include "service/ServicePaths.h"
#include "service/ShareRecords.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <tuple>

namespace vx::service {
namespace fs = std::filesystem;
namespace {

constexpr unsigned kSlotCount = 16;
constexpr const char* kVolumePrefix = "VaultexVolume";
constexpr const char* kDevicePrefix = "\\Device\\";

std::optional<char> upperLetter(char letter) {
    if (letter >= 'a' && letter <= 'z') {
        return static_cast<char>(letter - 'a' + 'A');
    }
    if (letter >= 'A' && letter <= 'Z') {
        return letter;
    }
    return std::nullopt;
}

std::string mountPointOf(char letter) {
    return mountRoot() + "/" + std::string(1, letter);
}
std::string letterName(char letter) {
    return std::string(1, letter);
}

// One of the service's own folders in the runtime folder (letters, lost-disk notes): made
// when missing, and opened afresh for each use, trusted only while nobody but root can change
// a name in it or on the way to it.
std::optional<platform::DirectoryHandle> ownFolder(const std::string& path) {
    platform::DirectoryHandle folder;
    if (platform::prepareTrustedFolder(path, platform::vaultexGroupId().value_or(0), 0750) ||
        platform::openTrustedFolder(path, platform::effectiveUserId(), folder)) {
        return std::nullopt;
    }
    return folder;
}

// Where letter X's link leads (the loop device it was given), from the letters folder.
std::optional<std::string> letterTarget(char letter) {
    auto folder = ownFolder(lettersDirectory());
    std::string target;
    if (!folder || folder->readLink(letterName(letter), target)) {
        return std::nullopt;
    }
    return target;
}

// The loop device of the file system mounted at `point`, by the kernel's device numbers.
std::optional<std::string> loopMountedAt(const std::string& point) {
    auto mount = platform::mountAt(point);
    return mount ? platform::loopOfMount(*mount) : std::nullopt;
}

std::string canonical(const std::string& path) {
    std::error_code error;
    auto resolved = fs::canonical(path, error);
    return error ? std::string() : resolved.string();
}

bool hasControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Slot of a plain "VaultexVolumeN" name.
std::optional<unsigned> slotOfName(const std::string& name) {
    std::string prefix = kVolumePrefix;
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 2) {
        return std::nullopt;
    }
    std::string digits = name.substr(prefix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (digits.size() == 2 && digits[0] == '0')) {
        return std::nullopt;
    }
    unsigned slot = static_cast<unsigned>(std::stoul(digits));
    if (slot >= kSlotCount) {
        return std::nullopt;
    }
    return slot;
}

// The Vaultex volume (slot, loop device) behind a loop device, if it is one of ours.
std::optional<unsigned> slotOfLoop(const std::string& loop) {
    std::string backing = platform::loopBackingFile(loop);
    if (backing.empty()) {
        return std::nullopt;
    }
    auto slot = VolumeOperations::vaultexVolumeSlot(backing);
    // The kernel's record must name the very file of the driver's folder, and be that file,
    // not one of a driver that died.
    if (!slot || canonical(VolumeOperations::volumeFile(*slot)) != backing ||
        !platform::loopIsOnFile(loop, backing)) {
        return std::nullopt;
    }
    return slot;
}

bool removeLetterLink(char letter, const std::string& loop) {
    auto folder = ownFolder(lettersDirectory());
    std::string target;
    if (!folder || folder->readLink(letterName(letter), target)) {
        return false;
    }
    // Only our own volume's link, or one whose device has gone.
    std::error_code error;
    if (target != loop && fs::exists(target, error)) {
        if (auto other = slotOfLoop(target); other.has_value()) {
            return false;
        }
    }
    return !folder->removeFile(letterName(letter));
}

bool removeMountPoint(char letter) {
    std::string point = mountPointOf(letter);
    if (platform::mountAt(point)) {
        return false;
    }
    auto facts = platform::fileFacts(point);
    if (!facts || !facts->directory) {
        return false;
    }
    std::error_code error;
    return fs::remove(point, error) && !error;
}

bool validShareName(const std::string& name) {
    if (name.empty() || name.size() > 80 || name.front() == '-' || hasControlCharacters(name)) {
        return false;
    }
    return name.find_first_of("%<>*?|/\\+=;:\",[]") == std::string::npos;
}

// The slot and mount point of the mounted Vaultex volume that contains `path` (canonical).
std::optional<std::pair<unsigned, std::string>> mountedVolumeContaining(const std::string& path) {
    std::string root = canonical(mountRoot());
    if (root.empty() || path.rfind(root + "/", 0) != 0) {
        return std::nullopt;
    }
    std::string rest = path.substr(root.size() + 1);
    auto slash = rest.find('/');
    std::string letter = rest.substr(0, slash);
    if (letter.size() != 1 || !upperLetter(letter[0]) || *upperLetter(letter[0]) != letter[0]) {
        return std::nullopt;
    }
    std::string point = root + "/" + letter;
    auto mount = platform::mountAt(point);
    if (!mount) {
        return std::nullopt;
    }
    auto slot = slotOfLoop(mount->source);
    if (!slot) {
        return std::nullopt;
    }
    return std::make_pair(*slot, point);
}

// The loop device attached to a volume file, attaching one when there is none: on
// `preferred` when that is a loop device and free, else on any free one.
std::optional<std::string> loopFor(const std::string& file, const std::string& preferred = {}) {
    if (auto loops = platform::loopsFor(file); !loops.empty()) {
        return loops.front();
    }
    if (!preferred.empty() && platform::isLoopDevice(preferred) && !platform::attachLoopAt(preferred, file)) {
        return preferred;
    }
    std::error_code error;
    return platform::attachLoop(file, error);
}

// Writes `text` as the note `name` in the service's notes folder, replacing what was there in
// one step; empty text removes the note.
void writeNote(const std::string& name, const std::string& text, uid_t uid, gid_t gid, mode_t mode) {
    auto folder = ownFolder(notesDirectory());
    if (!folder) {
        return; // not a folder the service can trust: no note
    }
    if (text.empty()) {
        (void)folder->removeFile(name);
        return;
    }
    (void)folder->placeFile(name, text + "\n", uid, gid, mode);
}

} // namespace

VolumeOperations::VolumeOperations(DriverLink& driver, std::string controlName)
    : m_driver(driver), m_controlName(std::move(controlName)) {}

std::error_code VolumeOperations::prepareFolders(std::string& where) {
    const gid_t group = platform::vaultexGroupId().value_or(0);
    for (const auto& [folder, gid, mode] :
         {std::tuple{runtimeDirectory(), group, 0750u}, std::tuple{lettersDirectory(), group, 0750u},
          std::tuple{lostDirectory(), group, 0750u}, std::tuple{notesDirectory(), group, 0750u},
          std::tuple{mountRoot(), gid_t{0}, 0755u}}) {
        if (auto error = platform::prepareTrustedFolder(folder, gid, mode, &where)) {
            return error;
        }
    }
    return {};
}

std::string VolumeOperations::volumeFile(unsigned slot) {
    return volumesDirectory() + "/" + kVolumePrefix + std::to_string(slot);
}

std::optional<unsigned> VolumeOperations::vaultexVolumeSlot(const std::string& path) {
    std::optional<unsigned> slot;
    std::string device = kDevicePrefix;
    if (path.rfind(device, 0) == 0) {
        slot = slotOfName(path.substr(device.size()));
    } else if (path.find('/') == std::string::npos) {
        slot = slotOfName(path);
    } else {
        std::string folder = canonical(volumesDirectory());
        auto slash = path.rfind('/');
        if (folder.empty() || canonical(path.substr(0, slash)) != folder) {
            return std::nullopt;
        }
        slot = slotOfName(path.substr(slash + 1));
    }
    if (!slot) {
        return std::nullopt;
    }
    // The volume folder is the driver's own mount, owned by root; its files are never links.
    auto folder = platform::fileFacts(volumesDirectory());
    auto parent = platform::fileFacts(runtimeDirectory());
    auto file = platform::fileFacts(volumeFile(*slot));
    if (!folder || !parent || !file || !folder->directory || folder->uid != 0 ||
        folder->device == parent->device || !file->regular) {
        return std::nullopt;
    }
    return slot;
}

VolumeOperations::Owner VolumeOperations::ownerOf(unsigned slot, DriverSession* session) {
    std::unique_ptr<DriverSession> own;
    if (session == nullptr) {
        own = m_driver.open(m_controlName);
        session = own.get();
    }
    // Only the driver's record counts: a volume whose owner it cannot tell is nobody's
    // but root's to act on.
    if (session != nullptr) {
        if (auto owner = session->volumeOwner(slot)) {
            return Owner{true, owner->uid, owner->gid};
        }
    }
    return {};
}

bool VolumeOperations::authorized(const Requester& requester, const Owner& owner) const {
    if (!requester.credentials) {
        return false;
    }
    const auto& who = *requester.credentials;
    if (who.isRoot()) {
        return true;
    }
    auto group = platform::vaultexGroupId();
    if (!group || !who.inGroup(*group)) {
        return false;
    }
    return owner.known && (owner.uid == who.realUid || owner.uid == who.effectiveUid);
}

VolumeOperations::Owner VolumeOperations::ownerForFiles(const Requester& requester,
                                                        const Owner& owner) const {
    // Only root gets past authorized() for a volume of unknown owner: its files stay root's.
    (void)requester;
    return owner.known ? owner : Owner{true, 0, 0};
}

std::optional<std::pair<unsigned, std::string>> VolumeOperations::volumeOfLetter(char letter) const {
    if (auto target = letterTarget(letter)) {
        if (auto slot = slotOfLoop(*target)) {
            return std::make_pair(*slot, *target);
        }
    }
    if (auto loop = loopMountedAt(mountPointOf(letter))) {
        if (auto slot = slotOfLoop(*loop)) {
            return std::make_pair(*slot, *loop);
        }
    }
    return std::nullopt;
}

bool VolumeOperations::mountLetter(char letter, const std::string& loop, const Owner& owner, bool& mounted,
                                   std::string& reason) {
    mounted = false;
    std::string point = mountPointOf(letter);
    std::error_code error;
    fs::create_directories(mountRoot(), error);
    auto facts = platform::fileFacts(point);
    if (facts && !facts->directory) {
        return false;
    }
    if (!facts && (!fs::create_directory(point, error) || error)) {
        return false;
    }
    if (auto existing = platform::mountAt(point)) {
        mounted = existing->source == loop;
        return mounted;
    }
    // The folder itself (seen while no file system is mounted on it) is the owner's alone.
    (void)platform::setOwnerAndMode(point, owner.uid, owner.gid, 0700);
    auto probe = platform::probeFileSystem(loop);
    if (probe.type.empty()) {
        reason =
            "No file system was found on the disk: it is not formatted, or the password or cipher is not "
            "the container's, or the disk is damaged.";
        return true; // the letter leads to the raw disk, which a format may fill
    }
    const std::string name = platform::fileSystemDisplayName(probe.type, probe.version);
    auto plan = platform::mountPlanFor(probe, owner.uid, owner.gid);
    if (!plan) {
        const std::string package = platform::driverPackageFor(probe.type);
        reason = "The disk's file system (" + name + ") cannot be mounted on this computer" +
                 (package.empty() ? std::string(".") : ": install the package \"" + package + "\".");
        return true;
    }
    std::string options = plan->options;
    if (plan->type == "fusefat") {
        options += ",fsname=" + loop;
    }
    std::string message;
    if (platform::mountDevice(loop, point, plan->type, options, &message)) {
        reason = "The disk's file system (" + name + ") could not be mounted" +
                 (message.empty() ? std::string(".") : ": " + message);
        return true;
    }
    mounted = true;
    noteFileSystem(letter, name);
    return true;
}

void VolumeOperations::noteReason(const Requester& requester, const std::string& text) {
    if (requester.credentials) {
        const uid_t uid = requester.credentials->realUid;
        writeNote("reason-" + std::to_string(uid), text, uid, requester.credentials->effectiveGid, 0600);
    }
}

void VolumeOperations::noteFileSystem(char letter, const std::string& name) {
    // Root's own file that every member may read: the name is no secret, the disk's owner
    // and its neighbours see it in the mount table too.
    writeNote("fs-" + std::string(1, letter), name, 0, 0, 0644);
}

// ---- DismountVolume

ServiceResult VolumeOperations::dismountVolume(const DismountVolumeArgs& args, const Requester& requester) {
    // The volume: a letter form ("\\.\X:", "X:"), a letter link, a mount point, a loop
    // device or the volume file itself; it must be a Vaultex volume.
    std::string path = args.volumePath;
    std::optional<unsigned> slot;
    std::string loop;
    if (hasControlCharacters(path)) {
        return ServiceResult::VolumeNotOpened;
    }
    (void)clearLeftovers(); // a dead volume's letter is freed here rather than refused
    if (path.size() >= 2 && path[path.size() - 1] == ':' &&
        (path.size() == 2 || path.rfind("\\\\.\\", 0) == 0) && upperLetter(path[path.size() - 2])) {
        if (auto volume = volumeOfLetter(*upperLetter(path[path.size() - 2]))) {
            slot = volume->first;
            loop = volume->second;
        }
    } else if ((slot = vaultexVolumeSlot(path))) {
        auto loops = platform::loopsFor(canonical(volumeFile(*slot)));
        if (!loops.empty()) {
            loop = loops.front();
        }
    } else {
        std::string resolved = canonical(path);
        if (platform::isLoopDevice(resolved)) {
            slot = slotOfLoop(resolved);
            loop = resolved;
        } else if (auto mount = platform::mountAt(resolved)) {
            slot = slotOfLoop(mount->source);
            loop = mount->source;
        }
    }
    if (!slot || !authorized(requester, ownerOf(*slot, nullptr))) {
        return ServiceResult::VolumeNotOpened;
    }

    if (!loop.empty()) {
        // Lock and dismount: an unmount that finds files open is a lock that failed.
        for (const auto& mount : platform::mountsOfDevice(loop)) {
            if (auto error = platform::unmount(mount.mountPoint, args.force); error && !args.force) {
                return ServiceResult::VolumeNotLocked;
            }
        }
        (void)platform::detachLoop(loop);
    }

    auto letter = upperLetter(args.letter);
    if (!letter) {
        return ServiceResult::LetterNotRemoved;
    }
    dropShares(*letter); // a share never outlives its disk (Samba sees it while its folder is there)
    bool linkRemoved = removeLetterLink(*letter, loop);
    bool pointRemoved = removeMountPoint(*letter);
    if (!platform::mountAt(mountPointOf(*letter))) {
        noteFileSystem(*letter, {});
    }
    return linkRemoved || pointRemoved ? ServiceResult::Success : ServiceResult::LetterNotRemoved;
}

// ---- AssignDriveLetter

ServiceResult VolumeOperations::assignDriveLetter(const AssignDriveLetterArgs& args,
                                                  const Requester& requester) {
    auto session = m_driver.open(args.controlName + "0");
    if (!session) {
        return ServiceResult::ControlDeviceNotOpened;
    }
    auto letter = upperLetter(args.letter);
    auto slot = vaultexVolumeSlot(args.targetPath);
    if (!letter || !slot) {
        return ServiceResult::LetterNotAssigned;
    }
    (void)clearLeftovers(); // the letter or the slot's loop device may be a dead volume's
    noteReason(requester, {});
    Owner owner = ownerOf(*slot, session.get());
    if (!authorized(requester, owner)) {
        return ServiceResult::LetterNotAssigned;
    }
    std::string file = canonical(volumeFile(*slot));

    if (args.announce) {
        // Announcing the volume attaches its loop device; the device's name is the link
        // name the driver keeps for the volume.
        auto loop = loopFor(file);
        if (!loop || !session->reportLinkCreated(*slot, *loop)) {
            return ServiceResult::LetterNotAssigned;
        }
    }

    // The driver's answer must be the very volume that the request names (the letter as
    // given, compared as the driver stored it).
    auto volume = session->queryVolume(args.letter);
    if (!volume || volume->slot != *slot) {
        return ServiceResult::LetterNotAssigned;
    }

    // The volume's device: the loop device attached to its file. After a remount the driver
    // still knows the first link name, but the loop device was detached at dismount: attach
    // again, on the same device when it is free.
    const auto attachedLoop = loopFor(file, volume->linkName);
    if (!attachedLoop) {
        return ServiceResult::LetterNotAssigned;
    }
    const std::string& loop = *attachedLoop;

    // A letter that already leads to this volume gives it up first (it may be this one).
    for (char other = 'A'; other <= 'Z'; ++other) {
        auto mount = platform::mountAt(mountPointOf(other));
        if (mount && mount->source == loop) {
            if (!platform::unmount(mountPointOf(other), false)) {
                (void)removeMountPoint(other);
            }
        }
    }

    Owner filesOwner = ownerForFiles(requester, owner);
    bool mounted = false;
    std::string reason;
    bool pointSet = mountLetter(*letter, loop, filesOwner, mounted, reason);

    bool linkSet = false;
    if (auto letters = ownFolder(lettersDirectory())) {
        std::string existing;
        platform::PathStatus status;
        if (!letters->readLink(letterName(*letter), existing) && existing == loop) {
            linkSet = true;
        } else if ((!letters->stat(letterName(*letter), status) &&
                    status.kind == platform::PathKind::Missing) ||
                   removeLetterLink(*letter, loop)) {
            linkSet = !letters->placeLink(loop, letterName(*letter));
        }
    }
    if (!pointSet && !linkSet) {
        return ServiceResult::LetterNotAssigned;
    }
    m_letterOwners[*letter - 'A'] = filesOwner.uid;
    dropShares(); // a share of a disk that left this letter unseen is not this one's
    if (pointSet && !mounted) {
        noteReason(requester, reason);
        return ServiceResult::FileSystemNotMounted;
    }
    return ServiceResult::Success;
}

// ---- Leftovers of a driver that died

// A loop device that a letter of ours leads to but that serves no volume of the running
// driver: detached already, or attached to a volume file of a driver that died (the file of
// that name now is another one, or cannot be reached). Loop devices of other files are not
// ours to judge.
bool VolumeOperations::leftoverLoop(const std::string& loop) const {
    if (!platform::isLoopDevice(loop)) {
        return false;
    }
    auto backing = platform::loopBacking(loop);
    if (!backing) {
        return true; // nothing attached: only the letter was left
    }
    fs::path file(backing->file);
    auto slot = slotOfName(file.filename().string());
    if (!slot) {
        return false;
    }
    // Where the driver's folder was: its path, or (once a new driver has detached the dead
    // mount) the folder of a mount that no longer has a place, which the kernel names "/".
    std::string folder = file.parent_path().string();
    if (folder != volumesDirectory() && folder != canonical(volumesDirectory()) && folder != "/") {
        return false;
    }
    return !backing->identified || !platform::loopIsOnFile(loop, volumeFile(*slot));
}

void VolumeOperations::noteLostDisk(char letter, std::optional<uid_t> owner) {
    auto group = platform::vaultexGroupId();
    auto folder = ownFolder(lostDirectory());
    if (!owner || !group || !folder) {
        return;
    }
    // The note is the owner's file (only they may read it and empty it once told) in a folder
    // only root may change; it replaces whatever had its name in one step.
    (void)folder->placeFile(letterName(letter), letterName(letter) + "\n", *owner, *group, 0600);
}

std::vector<char> VolumeOperations::clearLeftovers() {
    std::vector<char> freed;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::string point = mountPointOf(letter);
        const auto target = letterTarget(letter);
        const auto mounted = loopMountedAt(point);
        // Dead when whatever the letter leads to is a leftover, and it leads somewhere.
        if ((!target && !mounted) || (target && !leftoverLoop(*target)) ||
            (mounted && !leftoverLoop(*mounted))) {
            continue;
        }
        for (const std::string& loop : {target.value_or(std::string()), mounted.value_or(std::string())}) {
            if (loop.empty()) {
                continue;
            }
            for (const auto& mount : platform::mountsOfDevice(loop)) {
                (void)platform::unmount(mount.mountPoint, true);
            }
            if (platform::loopBacking(loop)) {
                (void)platform::detachLoop(loop); // finished by the kernel once the lazy unmounts let go
            }
        }
        std::optional<uid_t> owner = m_letterOwners[letter - 'A'];
        if (auto facts = platform::fileFacts(point); !owner && facts && facts->directory && facts->uid != 0) {
            owner = facts->uid; // the folder was given to the owner when the letter was
        }
        if (auto letters = ownFolder(lettersDirectory()); target && letters) {
            (void)letters->removeFile(letterName(letter));
        }
        dropShares(letter);
        (void)removeMountPoint(letter);
        noteFileSystem(letter, {});
        m_letterOwners[letter - 'A'].reset();
        noteLostDisk(letter, owner);
        freed.push_back(letter);
    }
    // Loop devices on dead volume files that no letter leads to (a mount that failed half-way).
    std::string folder = canonical(volumesDirectory());
    for (unsigned slot = 0; slot < kSlotCount; ++slot) {
        const std::string name = (folder.empty() ? volumesDirectory() : folder) + "/" + kVolumePrefix;
        for (const auto& loop : platform::loopsNamed(name + std::to_string(slot))) {
            if (leftoverLoop(loop) && platform::mountsOfDevice(loop).empty()) {
                (void)platform::detachLoop(loop);
            }
        }
    }
    dropShares();
    return freed;
}

void VolumeOperations::clearLeftoversIfDriverChanged() {
    std::optional<dev_t> now;
    if (auto mount = platform::mountAt(volumesDirectory())) {
        now = mount->device;
    }
    if (now != m_volumesMount) {
        m_volumesMount = now;
        (void)clearLeftovers();
    }
}

// ---- FormatVolume

ServiceResult VolumeOperations::formatVolume(const FormatVolumeArgs& args, const Requester& requester,
                                             const ProgressSink& progress) {
    noteReason(requester, {});
    auto letter = upperLetter(args.letter);
    auto kind = platform::parseFileSystemKind(args.fileSystem);
    if (!letter || !kind || hasControlCharacters(args.label)) {
        return ServiceResult::FormatFailed;
    }
    if (auto support = platform::fileSystemSupport(*kind, platform::thisMachine()); !support.usable()) {
        noteReason(requester, "This computer cannot make and mount " + args.fileSystem +
                                  " file systems: install the package \"" + support.missingPackage + "\".");
        return ServiceResult::FormatFailed;
    }
    auto volume = volumeOfLetter(*letter);
    if (!volume) {
        return ServiceResult::FormatFailed;
    }
    Owner owner = ownerOf(volume->first, nullptr);
    if (!authorized(requester, owner)) {
        return ServiceResult::FormatFailed;
    }
    const std::string& loop = volume->second;
    // Formatting needs the volume to itself, as a lock would give it.
    for (const auto& mount : platform::mountsOfDevice(loop)) {
        if (platform::unmount(mount.mountPoint, false)) {
            return ServiceResult::FormatFailed;
        }
    }

    Owner filesOwner = ownerForFiles(requester, owner);
    platform::FormatOptions options;
    options.kind = *kind;
    options.label = args.label;
    options.ownerUid = filesOwner.uid;
    options.ownerGid = filesOwner.gid;
    options.onProgress = [&progress](unsigned percent) {
        if (progress) {
            progress(static_cast<std::int32_t>(percent * 80 / 100));
        }
    };
    if (progress) {
        progress(0);
    }
    std::string message;
    auto error = platform::makeFileSystem(loop, options, &message);
    if (progress) {
        progress(100);
    }
    if (error) {
        noteReason(requester,
                   message.empty() ? "The file system could not be made: " + error.message() + "." : message);
        return ServiceResult::FormatFailed;
    }
    bool mounted = false;
    std::string reason;
    if (!mountLetter(*letter, loop, filesOwner, mounted, reason) || !mounted) {
        noteReason(requester, reason);
        return ServiceResult::FormatFailed;
    }
    return ServiceResult::Success;
}

// ---- ManageShare

ServiceResult VolumeOperations::manageShare(const ManageShareArgs& args, const Requester& requester) {
    noteReason(requester, {});
    if (!validShareName(args.name) || !ShareRecords::usableName(args.name)) {
        return ServiceResult::ShareFailed;
    }
    std::string config = sambaConfig();
    const ShareRecords records(sharesDirectory());
    if (args.add) {
        if (hasControlCharacters(args.path) || hasControlCharacters(args.remark) ||
            (!args.remark.empty() && args.remark.front() == '-')) {
            return ServiceResult::ShareFailed;
        }
        // Only a disk's root: its mount point, which no member can replace by a link.
        std::string path = canonical(args.path);
        auto volume = path.empty() ? std::nullopt : mountedVolumeContaining(path);
        if (!volume || volume->second != path) {
            return ServiceResult::ShareFailed;
        }
        Owner owner = ownerOf(volume->first, nullptr);
        if (!authorized(requester, owner)) {
            return ServiceResult::ShareFailed;
        }
        const auto shareOwner = static_cast<std::uint32_t>(ownerForFiles(requester, owner).uid);
        // A name in use is replaced only when it is a share Vaultex made for the same user.
        if (auto existing = platform::userShareInfo(args.name, config)) {
            auto record = records.find(args.name);
            if (!record || record->path != existing->path || record->owner != shareOwner) {
                return ServiceResult::ShareFailed;
            }
        }
        // Everyone by its well-known SID: the name needs a running smbd or winbind to resolve.
        platform::UserShare share{args.name, path, args.remark, args.readOnly ? "S-1-1-0:R" : "S-1-1-0:F"};
        std::string message;
        if (platform::addUserShare(share, config, &message)) {
            noteReason(requester, message);
            return ServiceResult::ShareFailed;
        }
        // A share the service made is always recorded, or it goes again.
        if (records.store(ShareRecord{args.name, shareOwner, path.back(), path})) {
            (void)platform::deleteUserShare(args.name, config);
            return ServiceResult::ShareFailed;
        }
        return ServiceResult::Success;
    }
    // Deleting: only a share the service made, by the user it was made for or by root.
    auto record = records.find(args.name);
    if (!record) {
        return ServiceResult::ShareFailed;
    }
    auto share = platform::userShareInfo(args.name, config);
    if (!share || share->path != record->path) {
        records.remove(args.name); // gone, or somebody else's now: only the record goes
        return ServiceResult::ShareFailed;
    }
    if (!authorized(requester, Owner{true, record->owner, 0})) {
        return ServiceResult::ShareFailed;
    }
    if (platform::deleteUserShare(args.name, config)) {
        return ServiceResult::ShareFailed;
    }
    records.remove(args.name);
    return ServiceResult::Success;
}

void VolumeOperations::dropShares(std::optional<char> leaving) {
    const ShareRecords records(sharesDirectory());
    const std::string config = sambaConfig();
    for (const ShareRecord& record : records.all()) {
        // A disk still at its letter, and still the same user's, keeps its shares.
        if (!leaving || record.letter != *leaving) {
            auto volume = volumeOfLetter(record.letter);
            if (volume && canonical(mountPointOf(record.letter)) == record.path) {
                Owner owner = ownerOf(volume->first, nullptr);
                if (!owner.known || owner.uid == record.owner) {
                    continue;
                }
            }
        }
        // Samba shows no share whose folder is missing (a letter without a disk): the record
        // stays until the folder is back and the share can be told apart and deleted.
        auto share = platform::userShareInfo(record.name, config);
        if (!share) {
            continue;
        }
        if (share->path == record.path) {
            (void)platform::deleteUserShare(record.name, config);
        }
        records.remove(record.name);
    }
}

} // namespace vx::service
