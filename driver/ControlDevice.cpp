/*
 * Serves the control requests that reserve, mount, query and unmount volume slots, pass requests
 * on to a volume, and re-encrypt buffers with a session's own keys. A client usually opens a
 * session, allocates a slot, which reserves it for that session, and then mounts into it; the
 * mount turns the reservation into ownership by uid. The control lock guards the tables of
 * sessions, reservations and key sets. Key sets are shared pointers moved out of their table under
 * the lock and dropped after it, so that stopping their cipher threads does not hold up other
 * requests.
 */
#include "driver/ControlDevice.h"

#include "common/ByteOrder.h"
#include "common/crypto/VolumeCrypto.h"
#include "driver/BackingStore.h"
#include "driver/VolumeDevice.h"
#include "platform/kernel/DebugPrint.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vx::driver {

namespace dc = vx::control;

namespace {

// The ids that makeCipher accepts. A cipher added to createCipher must be listed here too, or
// mounts and recrypt keys that name it are refused.
bool knownCipher(std::uint32_t id) {
    switch (id) {
    case CIPHER_NONE:
    case CIPHER_AES256:
    case CIPHER_BLOWFISH256:
    case CIPHER_BLOWFISH448:
    case CIPHER_TWOFISH256:
    case CIPHER_CAST256:
        return true;
    default:
        return false;
    }
}

// A keyed cipher for `id`, none for CIPHER_NONE. false for an id outside the cipher table,
// which must not silently become an unencrypted volume.
bool makeCipher(std::uint32_t id, const SecureBuffer& passPhrase, const SecureBuffer& keyMaterial,
                std::unique_ptr<crypto::BlockCipher>& cipher) {
    // Cleared first so that the caller finds no cipher after every false return, whatever the
    // pointer held before.
    cipher.reset();
    if (!knownCipher(id)) {
        return false;
    }
    cipher = crypto::createCipher(id);
    if (!cipher) {
        // No cipher object is the right result only for CIPHER_NONE; for another known id it means
        // that the cipher could not be made, and the mount or key set must fail.
        return id == CIPHER_NONE;
    }
    // The span has a fixed size, so the key material must hold at least kKeyMaterialSize bytes;
    // nothing here checks its length.
    crypto::DeriveVolumeKey(
        *cipher, &passPhrase,
        std::span<const std::uint8_t, kKeyMaterialSize>(keyMaterial.data(), kKeyMaterialSize));
    return true;
}

// The key for the tables of open sessions, reservations and recrypt keys. Requests without
// credentials all share session 0.
std::uint64_t sessionOf(const Request& request) {
    return request.credentials() != nullptr ? request.credentials()->session : 0;
}

} // namespace

ControlDevice::ControlDevice(kernel::Device& device, std::string_view deviceName, std::string_view linkName)
    : DeviceObjectBase(device, deviceName, linkName) {}

ControlDevice::~ControlDevice() {
    // Drops the key sets, and with them their cipher threads, before the link is removed and the
    // other members are destroyed.
    m_recryptKeys.clear();
    if (!linkName().empty()) {
        (void)kernel::deleteSymbolicLink(linkName().text());
    }
}

// Allows one open session per user: while uid 1000 holds session 7, its second open gets
// STATUS_SHARING_VIOLATION until session 7 ends. Uid 0, which also stands for a request without
// credentials, may hold several.
NtStatus ControlDevice::Create(Request& request) {
    std::lock_guard lock(m_controlLock);
    const std::uint32_t uid = request.credentials() != nullptr ? request.credentials()->uid : 0;
    if (uid != 0) {
        for (const auto& [session, holder] : m_openSessions) {
            if (holder == uid) {
                return completeRequest(request, STATUS_SHARING_VIOLATION);
            }
        }
    }
    m_openSessions[sessionOf(request)] = uid;
    return completeRequest(request, STATUS_SUCCESS);
}

// Ends the session's hold on reservations and keys. Close does the same again; whichever comes
// second finds nothing left to remove, so both may run for one session in either order.
NtStatus ControlDevice::Cleanup(Request& request) {
    std::shared_ptr<RecryptKeySet> ended;
    {
        std::lock_guard lock(m_controlLock);
        ended = endSession(sessionOf(request));
    }
    // The lock is already free here. If this was the last reference, the set's threads are stopped
    // now, which may have to wait for them.
    ended.reset();
    return completeRequest(request, STATUS_SUCCESS);
}

NtStatus ControlDevice::Close(Request& request) {
    std::shared_ptr<RecryptKeySet> ended;
    {
        std::lock_guard lock(m_controlLock);
        ended = endSession(sessionOf(request));
    }
    ended.reset();
    return completeRequest(request, STATUS_SUCCESS);
}

// Call with m_controlLock held. Forgets the session and its reservations and hands its key set to
// the caller, who must let go of it after unlocking. Volumes the session mounted stay mounted,
// since they belong to a uid and not to a session.
std::shared_ptr<RecryptKeySet> ControlDevice::endSession(std::uint64_t session) {
    m_openSessions.erase(session);
    for (auto& reserved : m_reservedBy) {
        if (reserved == session) {
            reserved.reset();
        }
    }
    return takeRecryptKeys(session);
}

// Call with m_controlLock held. Moves the set out of the table and returns null when the session
// has none. A recryptBuffer still running keeps its own reference, so the set lives until that
// request is done.
std::shared_ptr<RecryptKeySet> ControlDevice::takeRecryptKeys(std::uint64_t session) {
    std::shared_ptr<RecryptKeySet> keys;
    if (auto found = m_recryptKeys.find(session); found != m_recryptKeys.end()) {
        keys = std::move(found->second);
        m_recryptKeys.erase(found);
    }
    return keys;
}

// An unreserved slot counts as free for everyone. A session's own reservation does not stand in
// its way, so it can allocate again or mount.
bool ControlDevice::reservedByOther(const Request& request, std::size_t slot) const {
    return m_reservedBy[slot].has_value() && *m_reservedBy[slot] != sessionOf(request);
}

// Decides who may use a slot. A mounted volume is open to its owner's uid from whichever session;
// an unmounted slot is open unless another session has reserved it. The caller must have checked
// the slot number, which indexes the table directly.
bool ControlDevice::mayReach(const Request& request, std::size_t slot) const {
    const kernel::Credentials* sender = request.credentials();
    if (sender == nullptr || sender->uid == 0) {
        return true; // root, or the daemon itself
    }
    VolumeState state = m_volumes[slot]->state();
    if (state.mounted) {
        return state.ownerUid == sender->uid;
    }
    return !reservedByOther(request, slot);
}

// Checks a new volume against the limits. The RAM limit on a single volume holds for every sender,
// root included; the number of volumes and the RAM total are counted per uid and only for other
// users. The counts are taken afresh from the mounted volumes, so an unmount frees its share at
// once and reservations do not count.
NtStatus ControlDevice::checkBounds(const Request& request, std::uint32_t kind,
                                    std::uint64_t dataSize) const {
    const bool ram = kind == dc::BACKING_RAM;
    if (ram && dataSize > m_bounds.ramBytes) {
        return STATUS_COMMITMENT_LIMIT;
    }
    const kernel::Credentials* sender = request.credentials();
    if (sender == nullptr || sender->uid == 0) {
        return STATUS_SUCCESS;
    }
    std::uint32_t held = 0;
    std::uint64_t ramHeld = 0;
    for (const VolumeDevice* volume : m_volumes) {
        VolumeState state = volume->state();
        if (state.mounted && state.ownerUid == sender->uid) {
            ++held;
            ramHeld += state.kind == dc::BACKING_RAM ? state.dataSize : 0;
        }
    }
    if (held >= m_bounds.volumes) {
        return STATUS_QUOTA_EXCEEDED;
    }
    // The min keeps the subtraction from wrapping when more RAM is held than the limit allows.
    // With a limit of 4 GiB and 3 GiB held, 1 GiB still passes and anything larger is refused.
    if (ram && dataSize > m_bounds.ramBytes - std::min(ramHeld, m_bounds.ramBytes)) {
        return STATUS_COMMITMENT_LIMIT;
    }
    return STATUS_SUCCESS;
}

// Each handler completes the request itself. The information count starts at 0, so a handler that
// returns data by count must set it.
NtStatus ControlDevice::DeviceControl(Request& request) {
    request.setInformation(0);
    // These three take the control lock themselves, just around the key table. Deriving keys and
    // ciphering a large buffer would otherwise block every mount and query.
    switch (request.ioControlCode()) {
    case dc::CTL_SET_RECRYPT_KEYS:
        return setRecryptKeys(request);
    case dc::CTL_CLEAR_RECRYPT_KEYS:
        return clearRecryptKeys(request);
    case dc::CTL_RECRYPT_BUFFER:
        return recryptBuffer(request);
    default:
        break;
    }
    // The handlers below run with the lock held from here to their return, so their checks on
    // slots and reservations still hold when they act on them.
    std::lock_guard lock(m_controlLock);
    switch (request.ioControlCode()) {
    case dc::CTL_ALLOCATE_VOLUME:
        return allocateVolume(request);
    case dc::CTL_UNMOUNT_VOLUME:
        return unmountVolume(request);
    case dc::CTL_MOUNT_VOLUME:
        return mountVolume(request);
    case dc::CTL_QUERY_VOLUME:
        return queryVolume(request);
    case dc::CTL_RESERVED:
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    case dc::CTL_GET_VERSION:
        return getVersion(request);
    case dc::CTL_VOLUME_REQUEST:
        return volumeRequest(request);
    case dc::CTL_QUERY_VOLUME_OWNER:
        return queryVolumeOwner(request);
    default:
        return completeRequest(request, STATUS_INVALID_DEVICE_REQUEST);
    }
}

NtStatus ControlDevice::allocateVolume(Request& request) {
    if (request.inputLength() < dc::allocate::kSize) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    // The kind and size are not known yet. Size 0 can never exceed the RAM limit, so only the
    // number of volumes held can refuse here; mountVolume checks again with the real values.
    if (NtStatus bound = checkBounds(request, 0xFFFFFFFFu, 0); !ntSuccess(bound)) {
        return completeRequest(request, bound);
    }
    std::uint8_t* record = request.inputBuffer();
    for (std::uint32_t slot = 0; slot < dc::kVolumeCount; ++slot) {
        VolumeDevice* volume = m_volumes[slot];
        // Takes the first slot that is neither in use nor reserved by another session. The
        // session's own reserved slot counts as free, so repeating the request can yield the same
        // slot.
        if (volume->hasBackingStore() || reservedByOther(request, slot)) {
            continue;
        }
        // One reservation per session: a second allocation replaces the first.
        for (auto& reserved : m_reservedBy) {
            if (reserved == sessionOf(request)) {
                reserved.reset();
            }
        }
        m_reservedBy[slot] = sessionOf(request);
        volume->assignDriveLetter(record[dc::allocate::kLetterAt]);
        storeLe32(record + dc::allocate::kSlotAt, slot);
        // Tells the caller whether the volume still lacks a mount manager link, in which case the
        // device is new to it.
        record[dc::allocate::kNewDeviceAt] = volume->state().mountManagerLink.empty() ? 1 : 0;
        request.setInformation(dc::allocate::kSize);
        return completeRequest(request, STATUS_SUCCESS);
    }
    // Reached when every slot is in use or reserved by others.
    return completeRequest(request, STATUS_INVALID_PARAMETER);
}

NtStatus ControlDevice::unmountVolume(Request& request) {
    if (request.inputLength() < dc::unmount::kSize) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    std::uint32_t slot = loadLe32(request.inputBuffer() + dc::unmount::kSlotAt);
    if (slot >= dc::kVolumeCount) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    // Covers unmounted slots as well: a slot that another session has reserved is refused to
    // ordinary users, while root may unmount any.
    if (!mayReach(request, slot)) {
        return completeRequest(request, STATUS_ACCESS_DENIED);
    }
    m_volumes[slot]->unmount();
    return completeRequest(request, STATUS_SUCCESS);
}

// Builds the store, opens it, keys the cipher and only then attaches both to the volume, so a
// failure at any step leaves the slot unmounted and its reservation in place for another try.
NtStatus ControlDevice::mountVolume(Request& request) {
    auto mount = dc::decodeMountVolume({request.inputBuffer(), request.inputLength()});
    if (!mount || mount->slot >= dc::kVolumeCount || m_volumes[mount->slot]->hasBackingStore()) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    // Root is held to this too, unlike in mayReach. A slot that nobody reserved may be mounted
    // without allocating it first.
    if (reservedByOther(request, mount->slot)) {
        return completeRequest(request, STATUS_ACCESS_DENIED);
    }
    if (NtStatus bound = checkBounds(request, mount->kind, mount->dataSize); !ntSuccess(bound)) {
        return completeRequest(request, bound);
    }
    VolumeDevice* volume = m_volumes[mount->slot];
    std::unique_ptr<BackingStore> store = createBackingStore(mount->kind, mount->readOnly, mount->path);
    if (!store) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    // Size, offset and credentials must be set before open, because the store opens its file under
    // the identity of the user who asked for the mount.
    store->setDataSize(mount->dataSize);
    store->setDataOffset(mount->dataOffset);
    store->setRemovable(mount->removable);
    if (request.credentials() != nullptr) {
        store->setCredentials(*request.credentials());
    }
    if (!store->open()) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    std::unique_ptr<crypto::BlockCipher> cipher;
    if (!makeCipher(mount->cipherId, mount->passPhrase, mount->keyMaterial, cipher)) {
        store->close();
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    // The close below needs the store still to be here, so attach must leave it with the caller
    // when it returns false.
    if (!volume->attach(store, cipher, mount->readOnly, mount->removable, request.credentials())) {
        store->close();
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    // From here on the mounted state and its owner's uid decide who may reach the slot. A leftover
    // reservation would keep other sessions out after the unmount.
    m_reservedBy[mount->slot].reset();
    return completeRequest(request, STATUS_SUCCESS);
}

// Finds the mounted volume by drive letter and answers in the same record that carried the
// question. A letter that no mounted volume has gives STATUS_INVALID_PARAMETER.
NtStatus ControlDevice::queryVolume(Request& request) {
    if (request.inputLength() < dc::query::kSize) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    std::uint8_t* record = request.inputBuffer();
    std::uint8_t letter = record[dc::query::kLetterAt];
    for (VolumeDevice* volume : m_volumes) {
        VolumeState state = volume->state();
        if (!state.mounted || state.driveLetter != letter) {
            continue;
        }
        // The path starts out empty and stays so unless the copy at the end is allowed and fits.
        record[dc::query::kPathAt] = 0;
        storeLe32(record + dc::query::kSlotAt, static_cast<std::uint32_t>(state.slot));
        record[dc::query::kReadOnlyAt] = state.readOnly ? 1 : 0;
        record[dc::query::kMediaLostAt] = state.mediaLost ? 1 : 0;
        storeLe32(record + dc::query::kKindAt, state.kind);
        storeLe64(record + dc::query::kDataSizeAt, state.dataSize);
        storeLe32(record + dc::query::kCipherIdAt, state.cipherId);
        // Another user learns that the letter is in use and how large the disk is; where
        // its container lies and how it is used stay the owner's.
        const bool own = mayReach(request, static_cast<std::size_t>(state.slot));
        storeLe64(record + dc::query::kBytesReadAt, own ? state.bytesRead : 0);
        storeLe64(record + dc::query::kBytesWrittenAt, own ? state.bytesWritten : 0);
        // copyBytes writes no terminator, so the field is zeroed first; this also removes whatever
        // the caller had left in it.
        std::memset(record + dc::query::kLinkNameAt, 0, dc::query::kLinkNameSize);
        state.mountManagerLink.copyBytes(record + dc::query::kLinkNameAt);
        // The capacity is the caller's; the field itself holds 512 bytes whatever it says.
        std::uint32_t capacity = loadLe32(record + dc::query::kPathCapacityAt);
        // Counts the terminating zero: a path of 4 characters needs a capacity of 5. A path that
        // does not fit is left empty rather than cut short, and the request still succeeds.
        std::size_t needed = state.path.size() + 1;
        if (own && needed <= capacity && needed <= dc::query::kPathSize) {
            std::memcpy(record + dc::query::kPathAt, state.path.c_str(), needed);
        }
        return completeRequest(request, STATUS_SUCCESS);
    }
    return completeRequest(request, STATUS_INVALID_PARAMETER);
}

NtStatus ControlDevice::setRecryptKeys(Request& request) {
    // Keys and pools are made before the table is touched, without the control lock; the
    // set they replace (or, for a bad record, merely remove) is stopped after it.
    std::shared_ptr<RecryptKeySet> made;
    auto keys = dc::decodeRecryptKeys({request.inputBuffer(), request.inputLength()});
    if (keys) {
        std::unique_ptr<crypto::BlockCipher> source;
        std::unique_ptr<crypto::BlockCipher> target;
        // CIPHER_NONE on either side counts as success and leaves that pointer null. If one side
        // fails, no set is made at all.
        if (makeCipher(keys->sourceCipherId, keys->sourcePassPhrase, keys->sourceKeyMaterial, source) &&
            makeCipher(keys->targetCipherId, keys->targetPassPhrase, keys->targetKeyMaterial, target)) {
            made =
                std::make_shared<RecryptKeySet>(std::move(source), std::move(target), m_cipherThreads.load());
        }
    }
    std::shared_ptr<RecryptKeySet> replaced;
    {
        std::lock_guard lock(m_controlLock);
        auto& entry = m_recryptKeys[sessionOf(request)];
        replaced = std::move(entry);
        // A copy, not a move: the status returned at the end still depends on made.
        entry = made;
        // The look-up above creates an entry if there was none, so an empty one is erased again
        // and a session without keys has no entry.
        if (!made) {
            m_recryptKeys.erase(sessionOf(request));
        }
    }
    replaced.reset();
    return completeRequest(request, made ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
}

NtStatus ControlDevice::clearRecryptKeys(Request& request) {
    std::shared_ptr<RecryptKeySet> cleared;
    {
        std::lock_guard lock(m_controlLock);
        cleared = takeRecryptKeys(sessionOf(request));
    }
    cleared.reset();
    return completeRequest(request, STATUS_SUCCESS);
}

NtStatus ControlDevice::recryptBuffer(Request& request) {
    if (request.inputLength() < dc::recryptBuffer::kSize) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    std::uint8_t* record = request.inputBuffer();
    std::uint32_t length = loadLe32(record + dc::recryptBuffer::kLengthAt);
    std::uint64_t position = loadLe64(record + dc::recryptBuffer::kPositionAt);
    // The data travels inline after the record and must lie wholly in the caller's buffer.
    if (length > request.inputLength() - dc::recryptBuffer::kSize) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    // Only the look-up holds the control lock; the set stays alive while this request uses
    // it, whatever the session's other requests do meanwhile.
    std::shared_ptr<RecryptKeySet> keys;
    {
        std::lock_guard lock(m_controlLock);
        if (auto found = m_recryptKeys.find(sessionOf(request)); found != m_recryptKeys.end()) {
            keys = found->second;
        }
    }
    std::uint8_t* data = record + dc::recryptBuffer::kDataAt;
    // A session that set no keys recrypts with none, as after CTL_CLEAR_RECRYPT_KEYS.
    const bool ok = keys ? keys->recrypt(data, length, position)
                         : crypto::recryptBuffer(data, length, position, nullptr, nullptr);
    // If the session has ended or changed its keys meanwhile, this may be the last reference, and
    // the set's threads then stop here, before the request completes.
    keys.reset();
    return completeRequest(request, ok ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
}

NtStatus ControlDevice::getVersion(Request& request) {
    if (request.inputLength() < dc::version::kSize) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    std::uint8_t* record = request.inputBuffer();
    std::memset(record, 0, dc::version::kSize);
    storeLe16(record + dc::version::kMajorAt, dc::kDriverVersionMajor);
    storeLe16(record + dc::version::kMinorAt, dc::kDriverVersionMinor);
    return completeRequest(request, STATUS_SUCCESS);
}

// Unwraps a device control request addressed to one volume, runs it there and copies the result
// back. The control lock is held throughout, so mounts and unmounts through this device wait until
// it is finished.
NtStatus ControlDevice::volumeRequest(Request& request) {
    auto header = dc::decodeVolumeRequest({request.inputBuffer(), request.inputLength()});
    // The limit on the output length also bounds the buffer allocated below on the caller's word.
    if (!header || header->slot >= dc::kVolumeCount ||
        header->outputLength > dc::volumeRequest::kMaxOutputLength) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    if (request.outputLength() < header->outputLength ||
        (header->outputLength > 0 && request.outputBuffer() == nullptr)) {
        return completeRequest(request, STATUS_BUFFER_TOO_SMALL);
    }
    if (!mayReach(request, header->slot)) {
        return completeRequest(request, STATUS_ACCESS_DENIED);
    }
    // The buffered method: one system buffer carries the input and receives the output.
    std::vector<std::uint8_t> system(std::max(header->inputLength, header->outputLength) + 16u, 0);
    std::memcpy(system.data(), request.inputBuffer() + dc::volumeRequest::kInputAt, header->inputLength);
    Request inner(kernel::MajorFunction::DeviceControl);
    inner.setDeviceControl(header->code, system.data(), header->inputLength, system.data(),
                           header->outputLength);
    // The volume sees the original sender's credentials, so its own checks apply to the user and
    // not to this device.
    inner.setCredentials(request.credentials() ? std::optional(*request.credentials()) : std::nullopt);
    NtStatus status = m_volumes[header->slot]->DeviceControl(inner);
    // The inner request and its buffer live on this call's stack, so a pending request must be
    // finished before either goes away.
    if (status == STATUS_PENDING) {
        status = inner.wait();
    }
    // Copied whatever the status, at the full length asked for; the information count passed on
    // below tells how much of it the volume reported.
    if (header->outputLength > 0) {
        std::memcpy(request.outputBuffer(), system.data(), header->outputLength);
    }
    request.setInformation(inner.information());
    return completeRequest(request, status);
}

// Answers for any slot and any sender, without asking mayReach. The mounted flag and both ids come
// from one snapshot of the state, so they agree with each other.
NtStatus ControlDevice::queryVolumeOwner(Request& request) {
    if (request.inputLength() < dc::volumeOwner::kSize) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    std::uint8_t* record = request.inputBuffer();
    std::uint32_t slot = loadLe32(record + dc::volumeOwner::kSlotAt);
    if (slot >= dc::kVolumeCount) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    VolumeState state = m_volumes[slot]->state();
    record[dc::volumeOwner::kMountedAt] = state.mounted ? 1 : 0;
    storeLe32(record + dc::volumeOwner::kUidAt, state.mounted ? state.ownerUid : dc::volumeOwner::kNobody);
    storeLe32(record + dc::volumeOwner::kGidAt, state.mounted ? state.ownerGid : dc::volumeOwner::kNobody);
    return completeRequest(request, STATUS_SUCCESS);
}

} // namespace vx::driver
