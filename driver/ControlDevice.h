#pragma once

#include <array>
#include <memory>
#include <mutex>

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
// Control requests are served one at a time (m_controlLock): the exclusive open leaves one
// client, which may still send from several threads. m_controlLock is taken before any
// volume's lock.
class ControlDevice : public DeviceObjectBase {
public:
    ControlDevice(kernel::Device& device, std::string_view deviceName, std::string_view linkName);
    ~ControlDevice() override;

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

    std::mutex m_controlLock;
    std::array<VolumeDevice*, control::kVolumeCount> m_volumes{}; // set at load, fixed until unload
    std::unique_ptr<crypto::BlockCipher> m_recryptSource;         // guarded by m_controlLock
    std::unique_ptr<crypto::BlockCipher> m_recryptTarget;         // guarded by m_controlLock
};

} // namespace vx::driver
