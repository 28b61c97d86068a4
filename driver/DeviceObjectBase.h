#pragma once

#include "common/NtStatus.h"
#include "driver/BoundedName.h"
#include "platform/kernel/Device.h"
#include "platform/kernel/Request.h"

#include <string_view>

namespace vx::driver {

using kernel::Request;

// Common base of the control device and the volume devices. The object lives in its
// kernel device's extension: the device owns it and deletes it first when the device goes.
// Every operation completes the request itself (or queues it) and returns its status.
class DeviceObjectBase : public kernel::DeviceExtension {
public:
    DeviceObjectBase(kernel::Device& device, std::string_view deviceName, std::string_view linkName);
    ~DeviceObjectBase() override = default;

    virtual NtStatus Create(Request& request);
    virtual NtStatus Cleanup(Request& request);
    virtual NtStatus Close(Request& request);
    virtual NtStatus DeviceControl(Request& request);
    virtual NtStatus FlushBuffers(Request& request);
    virtual NtStatus InternalDeviceControl(Request& request);
    virtual NtStatus Shutdown(Request& request);
    virtual NtStatus SystemControl(Request& request);
    virtual NtStatus ReadWrite(Request& request);
    virtual NtStatus Read(Request& request);
    virtual NtStatus Write(Request& request);

    [[nodiscard]] kernel::Device& device() const { return m_device; }
    [[nodiscard]] const BoundedName& deviceName() const { return m_deviceName; }
    [[nodiscard]] const BoundedName& linkName() const { return m_linkName; }

    // Creates a device named "\Device\<name>" with the link "\??\<name>". The caller then
    // constructs its object in it with makeObject().
    [[nodiscard]] static NtStatus createDevice(kernel::DriverObject& driver, std::string_view name,
                                               kernel::DeviceType type, bool exclusive,
                                               kernel::Device*& device);

protected:
    static NtStatus completeRequest(Request& request, NtStatus status);

private:
    kernel::Device& m_device;
    BoundedName m_deviceName;
    BoundedName m_linkName;
};

// The kernel name and link of a device name.
[[nodiscard]] std::string kernelDeviceName(std::string_view name);
[[nodiscard]] std::string kernelLinkName(std::string_view name);

} // namespace vx::driver
