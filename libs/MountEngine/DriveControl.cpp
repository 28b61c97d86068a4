/*
 * Carries out disk operations by combining two partners: the driver, reached through short-lived
 * DriverConnection objects, and the helper service, reached through encoded requests and
 * callService. A mount goes to the driver first and then to the service for its letter, while an
 * unmount takes the opposite way. Failures return false or null and leave a code in the last-error
 * state, which later steps read to tell a noted failure from a plain "not found". One recursive
 * mutex guards the object's fields, and a driver connection must be closed before the service
 * needs the same control device.
 */
#include "libs/MountEngine/DriveControl.h"

#include "app/container/PasswordKey.h"
#include "common/ControlRecords.h"
#include "common/ServiceRecords.h"
#include "common/crypto/Sha256.h"
#include "libs/MountEngine/EngineErrors.h"
#include "libs/MountEngine/EnginePaths.h"
#include "libs/MountEngine/MountRequestCheck.h"
#include "libs/MountEngine/ServiceConnection.h"
#include "platform/system/ExclusiveFile.h"
#include "platform/system/FileFacts.h"
#include "platform/system/VolumeTools.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace vx::engine {
namespace {

namespace fs = std::filesystem;

// One byte of the pass phrase field stays unused, so a password of exactly kPassPhraseSize bytes
// is already too long.
constexpr std::size_t kMaxPassword = control::mount::kPassPhraseSize - 1;
constexpr int kFormatTimeoutMs = 60 * 60 * 1000;

bool validLetter(char letter) {
    return letter >= 'A' && letter <= 'Z';
}

// An empty password passes. A zero byte inside the password is refused even when the length fits.
bool validPassword(std::string_view password) {
    return password.size() <= kMaxPassword && password.find('\0') == std::string_view::npos;
}

// Bytes of memory the system can still give without swapping, from /proc/meminfo.
std::optional<std::uint64_t> availableMemory() {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemAvailable:", 0) == 0) {
            // The label "MemAvailable:" has 13 characters, so the number follows from index 13.
            // The value is in KiB: 2048 there gives 2048 * 1024 = 2097152 bytes.
            std::istringstream fields(line.substr(13));
            std::uint64_t kib = 0;
            if (fields >> kib) {
                return kib * 1024;
            }
        }
    }
    // Reached when the file cannot be read or holds no usable entry. mountDisk then skips its
    // memory limit instead of refusing the disk.
    return std::nullopt;
}

// Whether the calling user may change the disk in `slot`, by the driver's record of who
// mounted it: root and the owner may. Fails with kErrorNotOwner otherwise. A driver that
// cannot say leaves the decision to the service and the driver, which check again.
bool mayChange(std::uint32_t slot) {
    const uid_t me = platform::realUserId();
    if (me == 0) {
        return true;
    }
    DriverConnection driver;
    if (!driver.open()) {
        return false;
    }
    platform::VolumeOwner owner;
    if (!driver.client().queryVolumeOwner(slot, owner).ok() || !owner.mounted) {
        return true;
    }
    return owner.uid == me || fail(kErrorNotOwner);
}

// symlink_status does not follow links, so a dangling link still counts as taken. A lookup that
// fails for a reason other than absence yields a type different from not_found, and the letter
// then counts as taken too.
bool letterTakenOnDisk(char letter) {
    std::error_code error;
    return fs::symlink_status(EnginePaths::letterLink(letter), error).type() != fs::file_type::not_found ||
           fs::symlink_status(EnginePaths::mountPoint(letter), error).type() != fs::file_type::not_found;
}

} // namespace

// The checks that need no driver come first, then the driver reserves a slot and mounts the
// volume, and last the service gives the letter. Once mountVolume has succeeded, each failing exit
// must go through rollBackMount, or the volume would stay mounted without its letter.
bool DriveControl::mountDisk(char letter, std::uint64_t dataSize, std::uint32_t cipherId,
                             std::string_view password, std::span<const std::uint8_t, kKeyMaterialSize> key,
                             bool isFile, std::uint64_t dataOffset, bool readOnly,
                             const std::string& containerPath) {
    const std::lock_guard lock(m_mutex);
    clearLastError();
    std::string path;
    if (const EngineError refused =
            checkMountRequest(letter, dataSize, password, isFile, dataOffset, readOnly, containerPath, path);
        refused != kErrorNone) {
        return fail(refused);
    }
    if (isFile) {
        if (!readOnly) {
            // A read-write mount needs its data area to itself; a read-only one may share it.
            // A hidden subcontainer's area lies apart from its outer container's.
            bool locked = false;
            // A true result means the lock state could not be determined; the answer itself
            // arrives in locked. The two cases therefore report different errors.
            if (platform::isRangeLocked(path, dataOffset, dataSize, locked)) {
                return fail(kErrorContainerAccess);
            }
            if (locked) {
                return fail(kErrorContainerInUse);
            }
        }
    } else {
        const auto available = availableMemory();
        // A RAM disk may take at most half of the available memory: with 8 GiB available, 4 GiB
        // passes and one byte more is refused.
        if (available && dataSize > *available / 2) {
            return fail(kErrorRamDiskTooLarge);
        }
    }
    if (letterTakenOnDisk(letter)) {
        return fail(kErrorLetterInUse);
    }

    DriverConnection driver;
    if (!driver.open()) {
        return false;
    }
    control::VolumeQueryReply existing;
    // The driver may know a volume at this letter although neither its link nor its mount point
    // exists, so the check on disk alone is not enough.
    if (driver.client().queryVolume(letter, existing).ok()) {
        return fail(kErrorLetterInUse);
    }
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    // Both numbers must match exactly, and they are compared before a slot is allocated or any key
    // material is sent.
    if (!driver.client().getVersion(major, minor).ok() || major != control::kDriverVersionMajor ||
        minor != control::kDriverVersionMinor) {
        return fail(kErrorDriverVersion);
    }
    std::uint32_t slot = 0;
    bool newDevice = false;
    if (const auto allocated = driver.client().allocateVolume(letter, slot, newDevice); !allocated.ok()) {
        // The status is read only when the exchange itself worked; after a transport error it says
        // nothing about the volume limit.
        return fail(!allocated.transport && allocated.status == STATUS_QUOTA_EXCEEDED ? kErrorVolumeLimit
                                                                                      : kErrorNoFreeVolume);
    }
    control::MountVolumeRequest request;
    request.slot = slot;
    request.kind = isFile ? control::BACKING_FILE : control::BACKING_RAM;
    request.dataSize = dataSize;
    request.path = path;
    request.cipherId = cipherId;
    request.passPhrase = SecureBuffer(password.data(), password.size());
    std::memcpy(request.keyMaterial.data(), key.data(), kKeyMaterialSize);
    request.dataOffset = dataOffset;
    request.readOnly = readOnly;
    if (const auto mounted = driver.client().mountVolume(request); !mounted.ok()) {
        if (!mounted.transport && mounted.status == STATUS_QUOTA_EXCEEDED) {
            return fail(kErrorVolumeLimit);
        }
        if (!mounted.transport && mounted.status == STATUS_COMMITMENT_LIMIT) {
            return fail(kErrorRamDiskLimit);
        }
        bool locked = false;
        // Another process may have locked the area after the first check, so the lock is tested
        // again to report "in use" instead of a general mount failure. Here a false result from
        // isRangeLocked means that locked can be relied on.
        if (isFile && !readOnly && !platform::isRangeLocked(path, dataOffset, dataSize, locked) && locked) {
            return fail(kErrorContainerInUse);
        }
        return fail(kErrorMountFailed);
    }
    driver.close(); // the service opens the control device to give the letter

    const auto assign = encodeAssignDriveLetter(
        {EnginePaths::volumeFile(slot), EnginePaths::controlBaseName(), letter, newDevice});
    // A disk without a mounted file system is only wanted raw: a RAM disk or a new container
    // is formatted next, and a user may ask for one to format it.
    const bool rawWanted = !isFile || m_rawAllowed;
    const auto given = [rawWanted](const ServiceReply& answer) {
        return answer.result == ServiceResult::Success ||
               (rawWanted && answer.result == ServiceResult::FileSystemNotMounted);
    };
    ServiceReply reply;
    // If encoding failed, assign is empty and no call is made; the error choice further down tells
    // that case from a refusal by the service.
    bool assigned = assign && callService(*assign, reply) && given(reply);
    // Some refusals pass: the driver may not yet have let go of this process's control
    // connection when the service opens the (exclusive) device, or a loop device may be taken
    // by another process between the service's search and its attach. The request is safe to
    // repeat, so it is, a few times with growing pauses.
    const int pausesMs[] = {100, 250, 500, 1000};
    // At most four repeats follow the first call, with 100 + 250 + 500 + 1000 = 1850 ms of pauses
    // in all. The conditions are tested before each pause, so a success, a lasting refusal or a
    // noted error ends the loop without waiting.
    for (int pause : pausesMs) {
        const bool passing = reply.result == ServiceResult::ControlDeviceNotOpened ||
                             reply.result == ServiceResult::LetterNotAssigned;
        if (assigned || !assign || !passing || getLastError() != kErrorNone) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        assigned = callService(*assign, reply) && given(reply);
    }
    // Only a container file with raw mounts switched off gets here, because given accepts this
    // result in the other cases.
    if (!assigned && reply.result == ServiceResult::FileSystemNotMounted && getLastError() == kErrorNone) {
        rollBackMount(slot, letter); // the reason stays noted: a dismount leaves it
        return failWithReason(kErrorFileSystemNotMounted);
    }
    if (!assigned) {
        // The error is chosen before the rollback, since the calls made there can note errors of
        // their own and hide the cause. An error already noted takes precedence over the general
        // one.
        const std::uint32_t error = !assign                        ? kErrorInvalidArgument
                                    : getLastError() != kErrorNone ? getLastError()
                                                                   : kErrorAssignLetterFailed;
        rollBackMount(slot, letter);
        return fail(static_cast<EngineError>(error));
    }
    // Set only after the letter was given, so a failed mount keeps the previous value. Unmounting
    // does not clear it.
    m_lastMounted = letter;
    return true;
}

void DriveControl::setRawMountAllowed(bool allowed) {
    const std::lock_guard lock(m_mutex);
    // Stays in force for later mounts until it is set again; it is not a setting for one mount
    // only.
    m_rawAllowed = allowed;
}

// The caller must have closed its driver connection, because both the service and this method open
// the control device. The service lets go of the file system first, by force, and then the driver
// frees the slot. The results are ignored so that the driver step is tried even when the service
// step fails.
void DriveControl::rollBackMount(std::uint32_t slot, char letter) {
    ServiceReply reply;
    if (auto dismount = encodeDismountVolume({EnginePaths::volumeFile(slot), letter, true})) {
        (void)callService(*dismount, reply);
    }
    DriverConnection driver;
    if (driver.open()) {
        (void)driver.client().unmountVolume(slot);
    }
}

bool DriveControl::formatDisk(char letter, const std::string& fileSystem, const std::string& label,
                              IFormatProgress* progress) {
    // The lock is held until the service has answered. With the timeout of 60 * 60 * 1000 ms,
    // another operation that needs the lock can wait up to an hour or so.
    const std::lock_guard lock(m_mutex);
    clearLastError();
    if (!validLetter(letter)) {
        return fail(kErrorInvalidLetter);
    }
    const auto kind = platform::parseFileSystemKind(fileSystem);
    if (!kind || !platform::canMakeFileSystem(*kind)) {
        return fail(kErrorUnknownFileSystem);
    }
    const auto disk = VirtualDisk::query(letter);
    if (!disk) {
        // An error noted by the query is kept, as it says more than "not found"; only a query that
        // failed silently gets kErrorDiskNotFound. unmountLocked and getDisk follow the same rule.
        return getLastError() != kErrorNone ? false : fail(kErrorDiskNotFound);
    }
    if (!mayChange(disk->slot)) {
        return false;
    }
    const auto request = encodeFormatVolume({letter, fileSystem, label});
    if (!request) {
        return fail(kErrorInvalidArgument);
    }
    ServiceCall call;
    call.timeoutMs = kFormatTimeoutMs;
    if (progress != nullptr) {
        // The callbacks hold the bare pointer, so the progress object must live until callService
        // returns. Without one they stay empty.
        call.onPercent = [progress](int percent) { return progress->onPercent(percent); };
        call.onTick = [progress] { progress->onTick(); };
    }
    ServiceReply reply;
    if (!callService(*request, reply, call)) {
        return false;
    }
    return reply.result == ServiceResult::Success || failWithReason(kErrorFormatFailed);
}

char DriveControl::getLastMountedLetter() const {
    const std::lock_guard lock(m_mutex);
    return m_lastMounted;
}

bool DriveControl::unmountDisk(char letter, bool forcibly) {
    const std::lock_guard lock(m_mutex);
    clearLastError();
    return unmountLocked(letter, forcibly);
}

// Expects the caller to hold m_mutex and to have cleared the last error, because a failed query is
// judged by whether an error is noted. The service dismounts the file system before the driver is
// told to drop the volume beneath it.
bool DriveControl::unmountLocked(char letter, bool forcibly) {
    if (!validLetter(letter)) {
        return fail(kErrorInvalidLetter);
    }
    const auto info = VirtualDisk::query(letter);
    if (!info) {
        return getLastError() != kErrorNone ? false : fail(kErrorDiskNotFound);
    }
    if (!mayChange(info->slot)) {
        return false;
    }
    const auto request = encodeDismountVolume({EnginePaths::volumeFile(info->slot), letter, forcibly});
    ServiceReply reply;
    if (!request || !callService(*request, reply)) {
        // Two failures meet here: without a request the arguments could not be encoded, otherwise
        // callService failed and its own error stays.
        return request ? false : fail(kErrorInvalidArgument);
    }
    switch (reply.result) {
    case ServiceResult::Success:
    case ServiceResult::LetterNotRemoved: // dismounted; only the empty mount point stayed
        break;
    case ServiceResult::VolumeNotLocked:
        // This applies to forced calls too: a volume the service could not lock is never passed on
        // to the driver.
        return fail(kErrorDiskBusy);
    default:
        // With force, any other refusal by the service is passed over and the driver is still
        // asked to unmount.
        if (!forcibly) {
            return fail(kErrorDismountFailed);
        }
        break;
    }
    DriverConnection driver;
    if (!driver.open()) {
        return false;
    }
    const auto unmounted = driver.client().unmountVolume(info->slot);
    // The driver checks the owner itself, so a request that mayChange let through for lack of an
    // answer can still be refused here.
    if (!unmounted.transport && unmounted.status == STATUS_ACCESS_DENIED) {
        return fail(kErrorNotOwner);
    }
    return unmounted.ok() || fail(kErrorDismountFailed);
}

bool DriveControl::unmountAll(bool forcibly) {
    const std::lock_guard lock(m_mutex);
    clearLastError();
    std::vector<char> letters;
    {
        // This connection lives only in the inner block. It has to be gone before unmountLocked
        // calls the service, which needs the control device, and opens connections of its own.
        DriverConnection driver;
        if (!driver.open()) {
            return false;
        }
        // All of the caller's own disks (every disk for root): other users' are not theirs to unmount.
        const uid_t me = platform::realUserId();
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            control::VolumeQueryReply info;
            platform::VolumeOwner owner;
            // A disk whose owner cannot be determined is included as well; the checks made during
            // its unmount then decide.
            if (driver.client().queryVolume(letter, info).ok() &&
                (me == 0 || !driver.client().queryVolumeOwner(info.slot, owner).ok() || !owner.mounted ||
                 owner.uid == me)) {
                letters.push_back(letter);
            }
        }
    }
    bool all = true;
    std::uint32_t firstError = kErrorNone;
    for (char letter : letters) {
        // A failure does not stop the loop, so the remaining disks are still tried. If D fails as
        // busy and F later as not owned, the result is false with the busy error. Without any
        // disks the result is true.
        if (!unmountLocked(letter, forcibly)) {
            all = false;
            if (firstError == kErrorNone) {
                firstError = getLastError();
            }
        }
    }
    // The first error is noted again because later attempts may have replaced it.
    return all || fail(static_cast<EngineError>(firstError));
}

bool DriveControl::isDriverVersionValid() {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    // getDriverVersion takes and releases the lock itself, and a failure there keeps its own
    // error.
    if (!getDriverVersion(major, minor)) {
        return false;
    }
    return (major == control::kDriverVersionMajor && minor == control::kDriverVersionMinor) ||
           fail(kErrorDriverVersion);
}

bool DriveControl::isDriverRunning() {
    const std::lock_guard lock(m_mutex);
    DriverConnection driver;
    // A busy driver counts as running: it cannot be opened now, but it is there.
    return driver.open(0) || getLastError() == kErrorDriverBusy;
}

bool DriveControl::isServiceRunning() {
    return serviceIsPresent();
}

bool DriveControl::getDriverVersion(std::uint16_t& major, std::uint16_t& minor) {
    const std::lock_guard lock(m_mutex);
    clearLastError();
    // Both outputs are zeroed first, so a caller sees 0.0 and no stale numbers when the driver
    // cannot be opened.
    major = 0;
    minor = 0;
    DriverConnection driver;
    if (!driver.open()) {
        return false;
    }
    return driver.client().getVersion(major, minor).ok() || fail(kErrorDriverVersion);
}

bool DriveControl::enumDisks(IDiskVisitor& visitor) {
    std::vector<VirtualDisk> disks;
    {
        // The lock and the connection cover only the collecting. The visitor runs afterwards on a
        // snapshot, so it may call back into this object or take its time, but a disk it sees may
        // have been unmounted meanwhile.
        const std::lock_guard lock(m_mutex);
        clearLastError();
        DriverConnection driver;
        if (!driver.open()) {
            return false;
        }
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            control::VolumeQueryReply info;
            if (driver.client().queryVolume(letter, info).ok()) {
                disks.emplace_back(letter, std::move(info));
            }
        }
    }
    // The order is by slot, not by letter: D in slot 2 and E in slot 1 are visited as E, D.
    std::sort(disks.begin(), disks.end(),
              [](const VirtualDisk& a, const VirtualDisk& b) { return a.slot() < b.slot(); });
    for (VirtualDisk& disk : disks) {
        (void)visitor.onDisk(disk);
    }
    return true;
}

IVirtualDisk* DriveControl::getDisk(char letter) {
    const std::lock_guard lock(m_mutex);
    clearLastError();
    // The returned pointer refers to m_disk, so each call ends the life of the disk handed out
    // before, even a call that then fails. Callers must not keep the pointer across calls or
    // delete it.
    m_disk.reset();
    if (!validLetter(letter)) {
        fail(kErrorInvalidLetter);
        return nullptr;
    }
    auto info = VirtualDisk::query(letter);
    if (!info) {
        if (getLastError() == kErrorNone) {
            fail(kErrorDiskNotFound);
        }
        return nullptr;
    }
    m_disk.emplace(letter, std::move(*info));
    return &*m_disk;
}

bool DriveControl::shareDisk(char letter, const std::string& shareName, const std::string& description,
                             bool readOnly) {
    const std::lock_guard lock(m_mutex);
    clearLastError();
    if (!validLetter(letter)) {
        return fail(kErrorInvalidLetter);
    }
    // The service is given the mount point's path, not the letter, as the directory to share.
    const auto request =
        encodeManageShare({true, shareName, EnginePaths::mountPoint(letter), description, readOnly});
    ServiceReply reply;
    if (!request) {
        return fail(kErrorInvalidArgument);
    }
    if (const auto disk = VirtualDisk::query(letter); disk && !mayChange(disk->slot)) {
        return false;
    }
    if (!callService(*request, reply)) {
        return false;
    }
    return reply.result == ServiceResult::Success || failWithReason(kErrorShareFailed);
}

bool DriveControl::unshareDisk(const std::string& shareName) {
    const std::lock_guard lock(m_mutex);
    clearLastError();
    // The leading false asks for removal. The share is found by its name alone, so the path and
    // description stay empty.
    const auto request = encodeManageShare({false, shareName, {}, {}, false});
    ServiceReply reply;
    if (!request) {
        return fail(kErrorInvalidArgument);
    }
    if (!callService(*request, reply)) {
        return false;
    }
    return reply.result == ServiceResult::Success || fail(kErrorShareFailed);
}

bool DriveControl::protectFile(const std::string& path) {
    const std::lock_guard lock(m_mutex);
    clearLastError();
    const auto request = encodeProtectFile({true, path});
    ServiceReply reply;
    if (!request) {
        return fail(kErrorInvalidArgument);
    }
    // No progress callbacks, and a timeout of 10000 ms, so a service that does not answer holds
    // the lock for about ten seconds.
    if (!callService(*request, reply, ServiceCall{{}, {}, 10000})) {
        return false;
    }
    return reply.result == ServiceResult::Success || fail(kErrorPermissionDenied);
}

bool DriveControl::releaseProtectedFiles() {
    const std::lock_guard lock(m_mutex);
    clearLastError();
    // The same record as in protectFile with the flag turned off; the empty path names no single
    // file.
    const auto request = encodeProtectFile({false, {}});
    ServiceReply reply;
    if (!request) {
        return fail(kErrorInvalidArgument);
    }
    if (!callService(*request, reply, ServiceCall{{}, {}, 10000})) {
        return false;
    }
    return reply.result == ServiceResult::Success || fail(kErrorPermissionDenied);
}

bool DriveControl::isLetterInUse(char letter) {
    const std::lock_guard lock(m_mutex);
    if (!validLetter(letter)) {
        // An invalid letter is reported as used, so that a caller looking for a free one passes
        // over it.
        return true;
    }
    if (letterTakenOnDisk(letter)) {
        return true;
    }
    DriverConnection driver;
    control::VolumeQueryReply info;
    // If the driver cannot be opened, the letter counts as free on the strength of the disk check
    // alone.
    return driver.open() && driver.client().queryVolume(letter, info).ok();
}

char DriveControl::getFirstFreeLetter() {
    const std::lock_guard lock(m_mutex);
    DriverConnection driver;
    // One connection serves the whole search. If it cannot be opened, only links and mount points
    // decide.
    const bool driverOpen = driver.open();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        control::VolumeQueryReply info;
        if (!letterTakenOnDisk(letter) && !(driverOpen && driver.client().queryVolume(letter, info).ok())) {
            // Nothing reserves the letter: another process may take it before the mount, which is
            // why mountDisk checks again.
            return letter;
        }
    }
    return '\0';
}

std::string DriveControl::getInstanceName() const {
    return "Vaultex";
}

std::uint32_t DriveControl::checksum(const std::uint8_t* data, std::size_t length) const {
    return checksum32(data, length);
}

void DriveControl::hashPassword(const char* text, std::size_t length, std::uint8_t digest[32]) const {
    const crypto::Sha256Digest d = crypto::sha256({reinterpret_cast<const std::uint8_t*>(text), length});
    // The caller's buffer must hold 32 bytes, the size of a SHA-256 digest.
    std::memcpy(digest, d.data(), d.size());
}

bool DriveControl::encryptBuffer(std::uint8_t* dst, const std::uint8_t* src, std::size_t length,
                                 std::string_view password) const {
    return transformBuffer(dst, src, length, password, &IPasswordKey::encrypt);
}

bool DriveControl::decryptBuffer(std::uint8_t* dst, const std::uint8_t* src, std::size_t length,
                                 std::string_view password) const {
    return transformBuffer(dst, src, length, password, &IPasswordKey::decrypt);
}

bool DriveControl::transformBuffer(std::uint8_t* dst, const std::uint8_t* src, std::size_t length,
                                   std::string_view password, KeyTransform transform) const {
    // The length must be a multiple of 8: 16 passes, 20 is refused. This check and the key
    // derivation come before the copy, so dst is unchanged when either fails.
    if (length % 8 != 0) {
        return fail(kErrorInvalidArgument);
    }
    auto key = preparePassword(password, KeyPurpose::HeaderSlot);
    if (key == nullptr) {
        return fail(kErrorInvalidArgument);
    }
    // memmove allows dst and src to overlap or be the same buffer; the key then works in place on
    // dst.
    std::memmove(dst, src, length);
    return ((*key).*transform)(dst, length);
}

std::unique_ptr<IPasswordKey> DriveControl::preparePassword(std::string_view password,
                                                            KeyPurpose purpose) const {
    return PasswordKey::derive(password, purpose);
}

bool DriveControl::beginReencryption(std::uint32_t oldCipherId, std::uint32_t newCipherId,
                                     std::string_view oldPassword, std::string_view newPassword,
                                     std::span<const std::uint8_t, kKeyMaterialSize> keyIn,
                                     std::span<const std::uint8_t, kKeyMaterialSize> keyOut) {
    const std::lock_guard lock(m_mutex);
    clearLastError();
    // Tested before the reset below, so a refused password leaves a running re-encryption
    // untouched.
    if (!validPassword(oldPassword) || !validPassword(newPassword)) {
        return fail(kErrorPasswordTooLong);
    }
    // The connection of an earlier run must be closed first, since it would still hold the control
    // device when the new one opens.
    m_recrypt.reset();
    auto driver = std::make_unique<DriverConnection>();
    if (!driver->open()) {
        return false;
    }
    control::RecryptKeys keys;
    keys.sourceCipherId = oldCipherId;
    keys.targetCipherId = newCipherId;
    std::memcpy(keys.sourceKeyMaterial.data(), keyIn.data(), kKeyMaterialSize);
    std::memcpy(keys.targetKeyMaterial.data(), keyOut.data(), kKeyMaterialSize);
    keys.sourcePassPhrase = SecureBuffer(oldPassword.data(), oldPassword.size());
    keys.targetPassPhrase = SecureBuffer(newPassword.data(), newPassword.size());
    if (!driver->client().setRecryptKeys(keys).ok()) {
        return fail(kErrorReencryptionFailed);
    }
    // Stored only after the driver has accepted the keys. On an earlier failure the local
    // connection ends with this method and m_recrypt stays empty.
    m_recrypt = std::move(driver);
    return true;
}

bool DriveControl::reencryptBuffer(std::uint8_t* buffer, std::size_t length, std::uint64_t offset) {
    const std::lock_guard lock(m_mutex);
    clearLastError();
    // Empty means that beginReencryption was not called, failed, or has been ended, so the driver
    // holds no keys for this object.
    if (m_recrypt == nullptr) {
        return fail(kErrorReencryptionFailed);
    }
    return m_recrypt->client().recryptBuffer(offset, {buffer, length}).ok() || fail(kErrorReencryptionFailed);
}

void DriveControl::endReencryption() {
    const std::lock_guard lock(m_mutex);
    // The keys are cleared through the connection, so this must come before the reset. A second
    // call, or one without a begin, does nothing.
    if (m_recrypt != nullptr) {
        (void)m_recrypt->client().clearRecryptKeys();
        m_recrypt.reset();
    }
}

} // namespace vx::engine
