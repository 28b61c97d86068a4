#pragma once

#include "common/NtStatus.h"
#include "platform/kernel/Device.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::driver {

class ControlDevice;

// The loaded driver: its control device and, through it, the sixteen volume devices.
//
// The daemon loads it through the kernel layer and sends every request with callDriver():
//   kernel::DriverObject driver;
//   if (!ntSuccess(driver.load(DriverEntry, "/etc/vaultex/VaultexKrnl.conf"))) ...;
//   kernel::Device* control = kernel::findDevice(controlName);  // "VaultexControl0" by default
//   kernel::Device* volume3 = kernel::findDevice("VaultexVolume3");
//   ...
//   driver.unload();  // stops the workers, unmounts, cancels queued requests, deletes devices
// The registry path is the configuration file; its [Options] section is the "Options" key.
// Stop sending requests before unload: a request racing with unload is not supported.
class DriverInstance {
public:
    static constexpr const char* kDefaultControlName = "VaultexControl0";
    static constexpr const char* kVolumeNameBase = "VaultexVolume";
    // Cipher threads per encrypted volume ("CipherThreads"): the default follows the
    // processors up to this many; a configured value is capped at the maximum.
    static constexpr unsigned kDefaultCipherThreadsLimit = 8;
    static constexpr unsigned kMaxCipherThreads = 64;
    // Requests of one volume served at once ("VolumeThreads"; each has a worker and a lane):
    // the same rule.
    static constexpr unsigned kDefaultVolumeThreadsLimit = 8;
    static constexpr unsigned kMaxVolumeThreads = 64;
    // What one user may hold by default: all volumes but four ("MaxVolumesPerUser"), and RAM
    // volumes of a quarter of the machine's memory ("MaxRamDiskMemoryPerUser").
    static constexpr std::uint32_t kDefaultMaxVolumesPerUser = 12;
    static constexpr std::uint64_t kDefaultRamShareDivisor = 4;

    explicit DriverInstance(kernel::DriverObject& driver) : m_driver(driver) {}
    DriverInstance(const DriverInstance&) = delete;
    DriverInstance& operator=(const DriverInstance&) = delete;
    // Destroys every device of the driver, newest first.
    virtual ~DriverInstance();

    [[nodiscard]] virtual NtStatus initialise(std::string_view registryPath);
    virtual void unloadHook() {}
    virtual NtStatus dispatch(kernel::Device& device, kernel::Request& request);

    [[nodiscard]] ControlDevice* controlDevice() const { return m_control; }
    [[nodiscard]] const std::string& controlName() const { return m_controlName; }

private:
    kernel::DriverObject& m_driver;
    ControlDevice* m_control = nullptr; // lives in its device
    std::string m_controlName;
};

// The driver's entry point and unload routine, for kernel::DriverObject::load().
[[nodiscard]] NtStatus DriverEntry(kernel::DriverObject& driver, std::string_view registryPath);
void DriverUnload(kernel::DriverObject& driver);

// The DriverInstance of a loaded driver object.
[[nodiscard]] DriverInstance* driverInstance(const kernel::DriverObject& driver);

} // namespace vx::driver
