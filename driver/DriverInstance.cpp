#include "driver/DriverInstance.h"

#include "common/ByteOrder.h"
#include "common/ControlRecords.h"
#include "driver/ControlDevice.h"
#include "driver/VolumeDevice.h"
#include "platform/kernel/Memory.h"
#include "platform/kernel/Registry.h"

#include <algorithm>
#include <new>
#include <optional>
#include <thread>

namespace vx::driver {

namespace {

NtStatus dispatchEntry(kernel::Device& device, kernel::Request& request) {
    auto* instance = static_cast<DriverInstance*>(device.driver().driverExtension);
    return instance->dispatch(device, request);
}

// "Name = dword:N", at most `most`. Without a (valid) value, or with 0: one per processor,
// at most `defaultLimit`.
unsigned configuredThreads(const std::string& optionsKey, const char* name, unsigned defaultLimit,
                           unsigned most) {
    if (auto value = kernel::readRegistryValue(optionsKey, name);
        value && value->type == kernel::RegistryType::Number && value->data.size() == 4) {
        std::uint32_t n = loadLe32(value->data.data());
        if (n != 0) {
            return std::min<std::uint32_t>(n, most);
        }
    }
    unsigned processors = std::thread::hardware_concurrency();
    return std::clamp(processors, 1u, defaultLimit);
}

std::optional<std::uint32_t> numberValue(const std::string& optionsKey, std::string_view name) {
    if (auto value = kernel::readRegistryValue(optionsKey, name);
        value && value->type == kernel::RegistryType::Number && value->data.size() == 4) {
        return loadLe32(value->data.data());
    }
    return std::nullopt;
}

// "MaxVolumesPerUser = dword:N": the volumes one user other than root may have mounted at
// once (default: all but four, so that one member never keeps the others out).
// "MaxRamDiskMemoryPerUser = dword:N": MiB that one user's RAM volumes may hold together
// (default: a quarter of the machine's memory); no single RAM volume, root's included, is
// larger.
UserBounds configuredUserBounds(const std::string& optionsKey) {
    UserBounds bounds;
    bounds.volumes = std::min(
        numberValue(optionsKey, "MaxVolumesPerUser").value_or(DriverInstance::kDefaultMaxVolumesPerUser),
        control::kVolumeCount);
    if (auto mib = numberValue(optionsKey, "MaxRamDiskMemoryPerUser")) {
        bounds.ramBytes = std::uint64_t{*mib} * 1024 * 1024;
    } else if (std::uint64_t memory = kernel::physicalMemoryBytes(); memory != 0) {
        bounds.ramBytes = memory / DriverInstance::kDefaultRamShareDivisor;
    }
    return bounds;
}

} // namespace

DriverInstance::~DriverInstance() {
    while (kernel::Device* device = m_driver.firstDevice()) {
        kernel::deleteDevice(*device);
    }
    m_control = nullptr;
}

NtStatus DriverInstance::initialise(std::string_view registryPath) {
    m_controlName = kDefaultControlName;
    std::string optionsKey = std::string(registryPath) + "\\Options";
    if (auto value = kernel::readRegistryValue(optionsKey, "DeviceControlName");
        value && value->type == kernel::RegistryType::Text) {
        m_controlName = value->text();
    }
    // Read but not used: the volumes are always named after "VaultexVolume".
    (void)kernel::readRegistryValue(optionsKey, "DeviceVolumeName");
    // "CipherThreads": the threads that cipher one transfer of an encrypted volume, the
    // serving thread included; 1 leaves it alone.
    const unsigned cipherThreads =
        configuredThreads(optionsKey, "CipherThreads", kDefaultCipherThreadsLimit, kMaxCipherThreads);
    // "VolumeThreads": how many requests of one volume are served at once.
    const unsigned volumeThreads =
        configuredThreads(optionsKey, "VolumeThreads", kDefaultVolumeThreadsLimit, kMaxVolumeThreads);
    const UserBounds bounds = configuredUserBounds(optionsKey);

    kernel::Device* device = nullptr;
    // Not exclusive to one handle: ControlDevice admits one handle per user and root always,
    // so that no user can keep the others or the service from the driver.
    if (!ntSuccess(DeviceObjectBase::createDevice(m_driver, m_controlName, kernel::DeviceType::Unknown, false,
                                                  device))) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* control = new (std::nothrow)
        ControlDevice(*device, kernelDeviceName(m_controlName), kernelLinkName(m_controlName));
    if (control == nullptr) {
        (void)kernel::deleteSymbolicLink(kernelLinkName(m_controlName));
        kernel::deleteDevice(*device);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    device->setExtension(std::unique_ptr<kernel::DeviceExtension>(control));
    m_control = control;
    m_control->setCipherThreads(cipherThreads);
    m_control->setUserBounds(bounds);

    auto failed = [&](NtStatus status) {
        // The control device goes at once; the volumes made so far go with the instance.
        kernel::deleteDevice(m_control->device());
        m_control = nullptr;
        return status;
    };
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(control::kVolumeCount); ++i) {
        std::string name = std::string(kVolumeNameBase) + std::to_string(i);
        kernel::Device* volumeDevice = nullptr;
        if (!ntSuccess(DeviceObjectBase::createDevice(m_driver, name, kernel::DeviceType::Disk, false,
                                                      volumeDevice))) {
            return failed(STATUS_INSUFFICIENT_RESOURCES);
        }
        auto* volume =
            new (std::nothrow) VolumeDevice(*volumeDevice, kernelDeviceName(name), kernelLinkName(name));
        if (volume == nullptr) {
            (void)kernel::deleteSymbolicLink(kernelLinkName(name));
            kernel::deleteDevice(*volumeDevice);
            return failed(STATUS_INSUFFICIENT_RESOURCES);
        }
        volumeDevice->setExtension(std::unique_ptr<kernel::DeviceExtension>(volume));
        volumeDevice->setFlags(kernel::kDoDirectIo);
        volume->setCipherThreads(cipherThreads);
        volume->setVolumeThreads(volumeThreads);
        m_control->setVolume(static_cast<std::size_t>(i), volume);
        NtStatus status = volume->start(i);
        if (!ntSuccess(status)) {
            return failed(status);
        }
    }
    return STATUS_SUCCESS;
}

NtStatus DriverInstance::dispatch(kernel::Device& device, kernel::Request& request) {
    request.setInformation(0);
    auto* object = dynamic_cast<DeviceObjectBase*>(device.extension());
    if (object == nullptr) {
        request.complete(STATUS_INVALID_DEVICE_REQUEST);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    switch (request.majorFunction()) {
    case kernel::MajorFunction::Create:
        return object->Create(request);
    case kernel::MajorFunction::Cleanup:
        return object->Cleanup(request);
    case kernel::MajorFunction::Close:
        return object->Close(request);
    case kernel::MajorFunction::Read:
    case kernel::MajorFunction::Write:
        return object->ReadWrite(request);
    case kernel::MajorFunction::FlushBuffers:
        return object->FlushBuffers(request);
    case kernel::MajorFunction::DeviceControl:
        return object->DeviceControl(request);
    case kernel::MajorFunction::InternalDeviceControl:
        return object->InternalDeviceControl(request);
    case kernel::MajorFunction::Shutdown:
        return object->Shutdown(request);
    case kernel::MajorFunction::SystemControl:
        return object->SystemControl(request);
    }
    request.complete(STATUS_INVALID_DEVICE_REQUEST);
    return STATUS_INVALID_DEVICE_REQUEST;
}

NtStatus DriverEntry(kernel::DriverObject& driver, std::string_view registryPath) {
    auto* instance = new (std::nothrow) DriverInstance(driver);
    if (instance == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    for (auto& routine : driver.majorFunction) {
        routine = dispatchEntry;
    }
    driver.driverUnload = DriverUnload;
    driver.driverExtension = instance;
    NtStatus status = instance->initialise(registryPath);
    if (!ntSuccess(status)) {
        delete instance;
        driver.driverExtension = nullptr;
        driver.driverUnload = nullptr;
        driver.majorFunction.fill(nullptr);
    }
    return status;
}

void DriverUnload(kernel::DriverObject& driver) {
    auto* instance = static_cast<DriverInstance*>(driver.driverExtension);
    if (instance != nullptr) {
        instance->unloadHook();
        delete instance;
        driver.driverExtension = nullptr;
    }
}

DriverInstance* driverInstance(const kernel::DriverObject& driver) {
    return static_cast<DriverInstance*>(driver.driverExtension);
}

} // namespace vx::driver
