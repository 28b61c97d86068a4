/*
 * Keeps a process-wide table of device names and links, and routes requests to the dispatch table
 * of the driver that owns the device. Clients look a device up with findDevice() and send requests
 * through callDriver(). Each driver's list owns its devices while the namespace maps hold plain
 * pointers, so a device has to leave the maps before it is freed. The state is split over three
 * kinds of lock: one for the namespace, one per driver for its device list and one per device for
 * its open count.
 */
#include "platform/kernel/Device.h"

#include <algorithm>
#include <map>

namespace vx::kernel {

namespace {

constexpr std::size_t kMaxNameLength = 127;
constexpr std::string_view kDevicePrefix = "\\Device\\";
constexpr std::string_view kLinkPrefix = "\\??\\";

// The object namespace: device names and links, shared by every driver of the process.
std::mutex g_namespaceLock;
// The transparent comparator lets find() take a string_view without building a string.
std::map<std::string, Device*, std::less<>> g_devices; // guarded by g_namespaceLock
std::map<std::string, Device*, std::less<>> g_links;   // guarded by g_namespaceLock
std::uint32_t g_failCreation = 0;                      // guarded by g_namespaceLock

bool validName(std::string_view name, std::string_view prefix) {
    // A name equal to the bare prefix is refused as well, so no entry has an empty last part.
    if (name.size() <= prefix.size() || name.size() > kMaxNameLength || !name.starts_with(prefix)) {
        return false;
    }
    std::string_view rest = name.substr(prefix.size());
    return std::none_of(rest.begin(), rest.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; });
}

} // namespace

std::uint32_t Device::openCount() const {
    std::lock_guard lock(m_openLock);
    return m_openCount;
}

DriverObject::~DriverObject() {
    unload();
}

NtStatus DriverObject::load(DriverEntryRoutine entry, std::string_view registryPath) {
    if (m_loaded) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    NtStatus status = entry(*this, registryPath);
    // Set only after the entry routine succeeds. After a failure unload() does nothing, so the
    // entry routine has to remove whatever it created itself.
    m_loaded = ntSuccess(status);
    return status;
}

void DriverObject::unload() {
    if (!m_loaded) {
        return;
    }
    // Cleared before the routine runs, so a nested or later call returns at the check above.
    m_loaded = false;
    if (driverUnload != nullptr) {
        driverUnload(*this);
    }
}

Device* DriverObject::firstDevice() const {
    std::lock_guard lock(m_devicesLock);
    return m_devices.empty() ? nullptr : m_devices.front().get();
}

std::size_t DriverObject::deviceCount() const {
    std::lock_guard lock(m_devicesLock);
    return m_devices.size();
}

NtStatus createDevice(DriverObject& driver, std::string_view name, DeviceType type, bool exclusive,
                      Device*& device) {
    device = nullptr;
    std::lock_guard lock(g_namespaceLock);
    // With 3 set, two calls count down to 1 and the third reaches 0 and fails; 0 then means off
    // again. Calls that go on to fail for a bad name count too.
    if (g_failCreation != 0 && --g_failCreation == 0) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    if (!name.empty()) {
        if (!validName(name, kDevicePrefix)) {
            return STATUS_OBJECT_NAME_INVALID;
        }
        if (g_devices.find(name) != g_devices.end()) {
            return STATUS_OBJECT_NAME_COLLISION;
        }
    }
    std::unique_ptr<Device> created(new Device(driver, std::string(name), type, exclusive));
    device = created.get();
    if (!name.empty()) {
        g_devices.emplace(std::string(name), device);
    }
    // Taken while the namespace lock is held. Code that needs both must keep this order, or two
    // threads could deadlock.
    std::lock_guard devicesLock(driver.m_devicesLock);
    driver.m_devices.push_front(std::move(created));
    return STATUS_SUCCESS;
}

void deleteDevice(Device& device) {
    // The extension first: its destructor may still use the device.
    device.m_extension.reset();
    {
        std::lock_guard lock(g_namespaceLock);
        if (!device.m_name.empty()) {
            g_devices.erase(device.m_name);
        }
        // Drops links that still point at the device, so that findDevice() cannot hand out a
        // pointer to freed memory.
        for (auto it = g_links.begin(); it != g_links.end();) {
            it = it->second == &device ? g_links.erase(it) : std::next(it);
        }
    }
    DriverObject& driver = device.m_driver;
    std::lock_guard devicesLock(driver.m_devicesLock);
    // Removing the list entry frees the device; the caller's reference is dead from here on.
    driver.m_devices.remove_if([&](const std::unique_ptr<Device>& d) { return d.get() == &device; });
}

NtStatus createSymbolicLink(std::string_view linkName, Device& device) {
    if (!validName(linkName, kLinkPrefix)) {
        return STATUS_OBJECT_NAME_INVALID;
    }
    std::lock_guard lock(g_namespaceLock);
    // emplace() leaves an existing link as it was and reports false.
    if (!g_links.emplace(std::string(linkName), &device).second) {
        return STATUS_OBJECT_NAME_COLLISION;
    }
    return STATUS_SUCCESS;
}

NtStatus deleteSymbolicLink(std::string_view linkName) {
    std::lock_guard lock(g_namespaceLock);
    auto it = g_links.find(linkName);
    if (it == g_links.end()) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    g_links.erase(it);
    return STATUS_SUCCESS;
}

Device* findDevice(std::string_view name) {
    std::lock_guard lock(g_namespaceLock);
    if (!name.starts_with('\\')) {
        std::string link(kLinkPrefix);
        link += name;
        auto it = g_links.find(link);
        return it == g_links.end() ? nullptr : it->second;
    }
    if (auto it = g_links.find(name); it != g_links.end()) {
        return it->second;
    }
    auto it = g_devices.find(name);
    return it == g_devices.end() ? nullptr : it->second;
}

NtStatus callDriver(Device& device, Request& request) {
    request.setInformation(0);
    MajorFunction major = request.majorFunction();
    bool counting = major == MajorFunction::Create;
    if (counting) {
        std::lock_guard lock(device.m_openLock);
        if (device.m_exclusive && device.m_openCount > 0) {
            request.complete(STATUS_ACCESS_DENIED);
            return STATUS_ACCESS_DENIED;
        }
        ++device.m_openCount; // reserved now, so that two racing opens cannot both pass
    }
    DispatchRoutine routine = device.m_driver.majorFunction[static_cast<std::size_t>(major)];
    NtStatus status = STATUS_INVALID_DEVICE_REQUEST;
    if (routine != nullptr) {
        // The open lock is not held during the call, so the routine may ask for openCount().
        status = routine(device, request);
    } else {
        // Without a routine nobody else would complete the request.
        request.complete(status);
    }
    // A failed Create gives its reservation back: a count of 2 is 3 while the routine runs and 2
    // again afterwards.
    if (counting && !ntSuccess(status)) {
        std::lock_guard lock(device.m_openLock);
        --device.m_openCount;
    } else if (major == MajorFunction::Close) {
        std::lock_guard lock(device.m_openLock);
        // The count is unsigned; a Close without a matching open would wrap it to 4,294,967,295.
        if (device.m_openCount > 0) {
            --device.m_openCount;
        }
    }
    return status;
}

void failDeviceCreation(std::uint32_t nth) {
    std::lock_guard lock(g_namespaceLock);
    g_failCreation = nth;
}

} // namespace vx::kernel
