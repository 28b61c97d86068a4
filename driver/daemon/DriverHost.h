#pragma once

#include "common/NtStatus.h"
#include "common/SecureBuffer.h"
#include "driver/WriterFirstLock.h"
#include "driver/daemon/ControlEndpoint.h"
#include "driver/daemon/VolumeEndpoint.h"
#include "platform/kernel/Credentials.h"
#include "platform/kernel/Device.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>

namespace vx::daemon {

// The loaded driver as the daemon's two edges see it: the control socket sends control
// requests with the client's credentials, the volume files send reads and writes. After
// unload() neither reaches the driver any more: transfers answer no media, control
// requests fail.
class DriverHost : public IControlEndpoint, public IVolumeEndpoint {
public:
    DriverHost() = default;
    ~DriverHost() override;
    DriverHost(const DriverHost&) = delete;
    DriverHost& operator=(const DriverHost&) = delete;

    // Loads the driver with its configuration file (the registry path of its "Options").
    [[nodiscard]] NtStatus load(const std::string& configPath);
    // Stops the workers, unmounts every volume and cancels what was queued.
    void unload();

    // The control device's name as the driver created it ("DeviceControlName" or the default).
    [[nodiscard]] const std::string& controlName() const { return m_controlName; }

    [[nodiscard]] NtStatus openControl(const kernel::Credentials& credentials) override;
    void closeControl(const kernel::Credentials& credentials) override;
    [[nodiscard]] NtStatus control(std::uint32_t code, SecureBuffer& buffer, std::uint32_t& information,
                                   const kernel::Credentials& credentials) override;

    [[nodiscard]] std::uint64_t volumeSize(std::uint32_t slot) override;
    [[nodiscard]] bool volumeReadOnly(std::uint32_t slot) override;
    void volumeFileOpened(std::uint32_t slot, bool open) override;
    void submitTransfer(std::uint32_t slot, kernel::Request& request) override;

private:
    [[nodiscard]] NtStatus volumeRequest(SecureBuffer& buffer, std::uint32_t& information,
                                         const kernel::Credentials& credentials);
    [[nodiscard]] NtStatus callSync(kernel::Device& device, kernel::Request& request);
    void refreshVolumeSizes();

    kernel::DriverObject m_driver;
    std::string m_controlName;
    kernel::Device* m_control = nullptr;
    std::array<kernel::Device*, kVolumeSlotCount> m_volumes{};
    // Volume sizes change only through control requests, which pass here; the volume
    // files read them for every transfer without asking the driver.
    std::array<std::atomic<std::uint64_t>, kVolumeSlotCount> m_sizes{};
    std::array<std::atomic<bool>, kVolumeSlotCount> m_readOnly{};
    std::array<std::atomic<std::uint32_t>, kVolumeSlotCount> m_openFiles{};
    // Shared by every request on its way into the driver, exclusive for unload.
    // Shared by every request sent to the driver (a read or write served on the FUSE thread
    // holds it for its whole transfer), taken alone by load and unload.
    driver::WriterFirstLock m_gate;
    bool m_loaded = false; // guarded by m_gate
};

} // namespace vx::daemon
