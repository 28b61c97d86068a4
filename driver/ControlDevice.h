#pragma once

#include "common/ControlRecords.h"
#include "common/crypto/BlockCipher.h"
#include "driver/DeviceObjectBase.h"
#include "driver/RecryptKeySet.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vx::driver {

class VolumeDevice;

// The driver's command interface. Every request is a device-control request whose input
// buffer holds the record and receives the reply (the caller's one buffer); it completes
// before DeviceControl returns. For CTL_VOLUME_REQUEST the reply goes to the request's
// output buffer, which must hold the output length named in the record.
//
// Control requests are served one at a time (m_controlLock), whichever client sends them.
// m_controlLock is taken before any volume's lock. The recrypt requests are the exception:
// CTL_SET_RECRYPT_KEYS makes its ciphers and pools, and CTL_RECRYPT_BUFFER ciphers its
// buffer, without the control lock (a 1 MiB Twofish recrypt would otherwise hold up every
// other client's mounts and queries for milliseconds); the lock only guards the table of
// key sets, whose entries are shared_ptrs so that a set in use outlives its removal.
//
// Several clients may hold the device open at once, but one user cannot keep another out:
// each user other than root has at most one open handle (a second open by that user gets
// STATUS_SHARING_VIOLATION), and root (the helper service) is always admitted. What an
// exclusive open would guard is kept per session: a slot that CTL_ALLOCATE_VOLUME handed
// to one session is not handed to another, nor mounted by another, until that session
// mounts it, allocates again or closes; recrypt keys belong to the session that set them.
//
// Ownership: a volume belongs to the user who mounted it. A client other than root may not
// unmount another user's volume, nor send it disk or mount-manager requests
// (STATUS_ACCESS_DENIED); its query answers only that the letter is in use, with the slot,
// size and state, never the container's path or the byte counters. Requests without
// credentials come from inside the daemon and are trusted.
//
// What one user may hold: a user other than root mounts at most `volumes` volumes at once
// (CTL_ALLOCATE_VOLUME and CTL_MOUNT_VOLUME answer STATUS_QUOTA_EXCEEDED beyond that), and
// their RAM volumes together hold at most `ramBytes` (CTL_MOUNT_VOLUME answers
// STATUS_COMMITMENT_LIMIT). A single RAM volume is never larger than `ramBytes`, for root
// too: its memory is taken whole at mount.
struct UserBounds {
    std::uint32_t volumes = control::kVolumeCount;
    std::uint64_t ramBytes = UINT64_MAX;
};

class ControlDevice : public DeviceObjectBase {
public:
    ControlDevice(kernel::Device& device, std::string_view deviceName, std::string_view linkName);
    ~ControlDevice() override;

    NtStatus Create(Request& request) override;
    NtStatus Cleanup(Request& request) override;
    NtStatus Close(Request& request) override;
    NtStatus DeviceControl(Request& request) override;

    void setVolume(std::size_t slot, VolumeDevice* volume) { m_volumes[slot] = volume; }
    // The threads that recrypt one buffer, the requesting one included (the driver's
    // "CipherThreads"); used by the key sets made from then on.
    void setCipherThreads(unsigned threads) { m_cipherThreads = std::max(threads, 1u); }
    // Set at load, before any request.
    void setUserBounds(const UserBounds& bounds) { m_bounds = bounds; }
    [[nodiscard]] const UserBounds& userBounds() const { return m_bounds; }
    [[nodiscard]] VolumeDevice* volume(std::size_t slot) const { return m_volumes[slot]; }

private:
    NtStatus allocateVolume(Request& request);
    NtStatus unmountVolume(Request& request);
    NtStatus mountVolume(Request& request);
    NtStatus queryVolume(Request& request);
    // These three take m_controlLock themselves, only around the table of key sets.
    NtStatus setRecryptKeys(Request& request);
    NtStatus clearRecryptKeys(Request& request);
    NtStatus recryptBuffer(Request& request);
    NtStatus getVersion(Request& request);
    NtStatus volumeRequest(Request& request);
    NtStatus queryVolumeOwner(Request& request);

    // Whether the sender may change or look into the slot: root, the volume's owner, or
    // anyone while the slot is empty and not reserved by another session.
    [[nodiscard]] bool mayReach(const Request& request, std::size_t slot) const;
    [[nodiscard]] bool reservedByOther(const Request& request, std::size_t slot) const;
    // STATUS_SUCCESS when the sender may hold one more volume of `kind` and `dataSize`
    // (checked before the kind is known: kind 0xFFFFFFFF counts the slot only).
    [[nodiscard]] NtStatus checkBounds(const Request& request, std::uint32_t kind,
                                       std::uint64_t dataSize) const;
    // Ends the session's handle, reservation and keys; the keys removed are returned so
    // that their pools are stopped after the control lock is released.
    [[nodiscard]] std::shared_ptr<RecryptKeySet> endSession(std::uint64_t session);
    // With m_controlLock held: removes the session's keys from the table and hands them over,
    // so that the caller drops them (stopping their pools) after the lock.
    [[nodiscard]] std::shared_ptr<RecryptKeySet> takeRecryptKeys(std::uint64_t session);

    std::mutex m_controlLock;
    std::array<VolumeDevice*, control::kVolumeCount> m_volumes{}; // set at load, fixed until unload
    std::map<std::uint64_t, std::uint32_t> m_openSessions;        // session -> uid; guarded by m_controlLock
    // The session a slot was allocated to, until it mounts it; guarded by m_controlLock.
    std::array<std::optional<std::uint64_t>, control::kVolumeCount> m_reservedBy{};
    // By session; guarded by m_controlLock.
    std::map<std::uint64_t, std::shared_ptr<RecryptKeySet>> m_recryptKeys;
    std::atomic<unsigned> m_cipherThreads{1}; // set at load
    UserBounds m_bounds;                      // set at load
};

} // namespace vx::driver
