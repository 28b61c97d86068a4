#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "common/ControlRecords.h"
#include "common/crypto/BlockCipher.h"
#include "driver/DeviceObjectBase.h"

namespace vx::driver {

class VolumeDevice;

// The driver's command interface. Every request is a device-control request whose input
// buffer holds the record and receives the reply (the caller's one buffer); it completes
// before DeviceControl returns. For CTL_VOLUME_REQUEST the reply goes to the request's
// output buffer, which must hold the output length named in the record.
//
// Control requests are served one at a time (m_controlLock), whichever client sends them.
// m_controlLock is taken before any volume's lock.
//
// Several clients may hold the device open at once, but one user cannot keep another out:
// each user other than root has at most one open handle (a second open by that user gets
// STATUS_SHARING_VIOLATION), and root (the helper service) is always admitted. What the
// exclusive open used to guard is kept per session: a slot that CTL_ALLOCATE_VOLUME handed
// to one session is not handed to another, nor mounted by another, until that session
// mounts it, allocates again or closes; recrypt keys belong to the session that set them.
//
// Ownership: a volume belongs to the user who mounted it. A client other than root may not
// unmount another user's volume, nor send it disk or mount-manager requests
// (STATUS_ACCESS_DENIED); its query answers only that the letter is in use, with the slot,
// size and state, never the container's path or the byte counters. Requests without
// credentials come from inside the daemon and are trusted.
class ControlDevice : public DeviceObjectBase {
public:
    ControlDevice(kernel::Device& device, std::string_view deviceName, std::string_view linkName);
    ~ControlDevice() override;

    NtStatus Create(Request& request) override;
    NtStatus Cleanup(Request& request) override;
    NtStatus Close(Request& request) override;
    NtStatus DeviceControl(Request& request) override;

    void setVolume(std::size_t slot, VolumeDevice* volume) { m_volumes[slot] = volume; }
    [[nodiscard]] VolumeDevice* volume(std::size_t slot) const { return m_volumes[slot]; }

private:
    NtStatus allocateVolume(Request& request);
    NtStatus unmountVolume(Request& request);
    NtStatus mountVolume(Request& request);
    NtStatus queryVolume(Request& request);
    NtStatus setRecryptKeys(Request& request);
    NtStatus recryptBuffer(Request& request);
    NtStatus getVersion(Request& request);
    NtStatus volumeRequest(Request& request);
    NtStatus queryVolumeOwner(Request& request);

    struct RecryptKeys {
        std::unique_ptr<crypto::BlockCipher> source;
        std::unique_ptr<crypto::BlockCipher> target;
    };

    // Whether the sender may change or look into the slot: root, the volume's owner, or
    // anyone while the slot is empty and not reserved by another session.
    [[nodiscard]] bool mayReach(const Request& request, std::size_t slot) const;
    [[nodiscard]] bool reservedByOther(const Request& request, std::size_t slot) const;
    void endSession(std::uint64_t session);

    std::mutex m_controlLock;
    std::array<VolumeDevice*, control::kVolumeCount> m_volumes{}; // set at load, fixed until unload
    std::map<std::uint64_t, std::uint32_t> m_openSessions;        // session -> uid; guarded by m_controlLock
    // The session a slot was allocated to, until it mounts it; guarded by m_controlLock.
    std::array<std::optional<std::uint64_t>, control::kVolumeCount> m_reservedBy{};
    std::map<std::uint64_t, RecryptKeys> m_recryptKeys; // by session; guarded by m_controlLock
};

} // namespace vx::driver
