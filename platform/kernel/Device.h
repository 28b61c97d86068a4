#pragma once

#include "common/NtStatus.h"
#include "platform/kernel/Request.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vx::kernel {

class DriverObject;

enum class DeviceType : std::uint32_t {
    Disk = 0x00000007,    // FILE_DEVICE_DISK
    Unknown = 0x00000022, // FILE_DEVICE_UNKNOWN
};

// Device flags and characteristics that the driver sets and the storage stack reads.
inline constexpr std::uint32_t kDoVerifyVolume = 0x00000002;
inline constexpr std::uint32_t kDoBufferedIo = 0x00000004;
inline constexpr std::uint32_t kDoExclusive = 0x00000008;
inline constexpr std::uint32_t kDoDirectIo = 0x00000010;
inline constexpr std::uint32_t kDoDeviceInitializing = 0x00000080;
inline constexpr std::uint32_t kFileRemovableMedia = 0x00000001;
inline constexpr std::uint32_t kFileReadOnlyDevice = 0x00000002;

// The object a driver keeps inside a device ("device extension"): destroyed with it.
class DeviceExtension {
public:
    virtual ~DeviceExtension() = default;
};

// A device of a driver. Created and deleted by the driver; requests reach it through
// callDriver(). Names follow the kernel's form: "\Device\<name>", links "\??\<name>".
class Device {
public:
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    [[nodiscard]] DriverObject& driver() const { return m_driver; }
    [[nodiscard]] const std::string& name() const { return m_name; } // "\Device\..." or empty
    [[nodiscard]] DeviceType type() const { return m_type; }
    [[nodiscard]] bool exclusive() const { return m_exclusive; }

    // The driver's object for this device.
    void setExtension(std::unique_ptr<DeviceExtension> extension) { m_extension = std::move(extension); }
    [[nodiscard]] DeviceExtension* extension() const { return m_extension.get(); }

    // Flags (kDo...) and characteristics (kFile...), changed by the driver, read by anyone.
    void setFlags(std::uint32_t flags) { m_flags.fetch_or(flags); }
    void clearFlags(std::uint32_t flags) { m_flags.fetch_and(~flags); }
    [[nodiscard]] std::uint32_t flags() const { return m_flags.load(); }
    void setCharacteristics(std::uint32_t c) { m_characteristics.fetch_or(c); }
    void clearCharacteristics(std::uint32_t c) { m_characteristics.fetch_and(~c); }
    [[nodiscard]] std::uint32_t characteristics() const { return m_characteristics.load(); }
    void setAlignmentRequirement(std::uint32_t mask) { m_alignment = mask; }
    [[nodiscard]] std::uint32_t alignmentRequirement() const { return m_alignment; }

    // The volume parameter block: serial number, and whether a file system is mounted
    // on the device (the edge that serves the volume sets that).
    void setSerialNumber(std::uint32_t serial) { m_serialNumber = serial; }
    [[nodiscard]] std::uint32_t serialNumber() const { return m_serialNumber; }
    void setFileSystemMounted(bool mounted) { m_fileSystemMounted.store(mounted); }
    [[nodiscard]] bool fileSystemMounted() const { return m_fileSystemMounted.load(); }

    // Number of open handles (Create minus Close); an exclusive device admits one.
    [[nodiscard]] std::uint32_t openCount() const;

private:
    friend class DriverObject;
    friend NtStatus createDevice(DriverObject&, std::string_view, DeviceType, bool, Device*&);
    friend void deleteDevice(Device&);
    friend NtStatus callDriver(Device&, Request&);
    Device(DriverObject& driver, std::string name, DeviceType type, bool exclusive)
        : m_driver(driver), m_name(std::move(name)), m_type(type), m_exclusive(exclusive) {}

    DriverObject& m_driver;
    std::string m_name;
    DeviceType m_type;
    bool m_exclusive;
    std::unique_ptr<DeviceExtension> m_extension;
    std::atomic<std::uint32_t> m_flags{kDoDeviceInitializing};
    std::atomic<std::uint32_t> m_characteristics{0};
    std::uint32_t m_alignment = 0;
    std::uint32_t m_serialNumber = 0;
    std::atomic<bool> m_fileSystemMounted{false};
    mutable std::mutex m_openLock;
    std::uint32_t m_openCount = 0; // guarded by m_openLock
};

using DispatchRoutine = NtStatus (*)(Device& device, Request& request);
using UnloadRoutine = void (*)(DriverObject& driver);
using DriverEntryRoutine = NtStatus (*)(DriverObject& driver, std::string_view registryPath);

// A loaded driver: its dispatch table, unload routine, devices (newest first) and one
// pointer for the driver's own instance. The daemon holds one:
//   DriverObject driver;
//   NtStatus s = driver.load(vx::driver::DriverEntry, "/etc/vaultex/VaultexKrnl.conf");
//   Device* control = findDevice("VaultexControl0");
//   ...                                   // callDriver(*control, request)
//   driver.unload();                      // also done by the destructor
class DriverObject {
public:
    DriverObject() = default;
    DriverObject(const DriverObject&) = delete;
    DriverObject& operator=(const DriverObject&) = delete;
    ~DriverObject();

    // Runs the entry routine; on failure the driver is not loaded and owns no device.
    [[nodiscard]] NtStatus load(DriverEntryRoutine entry, std::string_view registryPath);
    // Runs the unload routine (once); every device must be gone afterwards.
    void unload();
    [[nodiscard]] bool loaded() const { return m_loaded; }

    std::array<DispatchRoutine, kMajorFunctionCount> majorFunction{};
    UnloadRoutine driverUnload = nullptr;
    void* driverExtension = nullptr;

    // The driver's devices, newest first (the order unload walks them).
    [[nodiscard]] Device* firstDevice() const;
    [[nodiscard]] std::size_t deviceCount() const;

private:
    friend NtStatus createDevice(DriverObject&, std::string_view, DeviceType, bool, Device*&);
    friend void deleteDevice(Device&);
    mutable std::mutex m_devicesLock;
    std::list<std::unique_ptr<Device>> m_devices; // guarded by m_devicesLock
    bool m_loaded = false;
};

// Creates a device named "\Device\<name>" (empty name: an unnamed device). Fails with
// STATUS_OBJECT_NAME_INVALID for a name that is too long (more than 127 characters with its
// prefix) or holds '/' or '\', STATUS_OBJECT_NAME_COLLISION when the name exists.
[[nodiscard]] NtStatus createDevice(DriverObject& driver, std::string_view name, DeviceType type,
                                    bool exclusive, Device*& device);
// Destroys the device's extension first, then the device (its links must be gone already).
void deleteDevice(Device& device);

// Links "\??\<name>" to a device. Failures: STATUS_OBJECT_NAME_COLLISION, _INVALID.
[[nodiscard]] NtStatus createSymbolicLink(std::string_view linkName, Device& device);
[[nodiscard]] NtStatus deleteSymbolicLink(std::string_view linkName);

// Finds a device by the name a client opens: "<name>" looks up the link "\??\<name>";
// a name starting with '\' is looked up as given (a link or a device name).
[[nodiscard]] Device* findDevice(std::string_view name);

// Sends a request to the device's driver (the kernel's IoCallDriver). The information
// count is reset, an exclusive device refuses a second Create with STATUS_ACCESS_DENIED
// (completing the request), and successful Create and Close count the open handles.
// Returns the dispatch status; STATUS_PENDING means the completion comes later.
[[nodiscard]] NtStatus callDriver(Device& device, Request& request);

// Fault injection for tests: the n-th device creation from now (1 = the next) fails with
// STATUS_INSUFFICIENT_RESOURCES; 0 switches it off.
void failDeviceCreation(std::uint32_t nth);

} // namespace vx::kernel
