/*
 * Gives the control and volume devices their common start and their default answers to requests.
 * createDevice first makes the named kernel device and its link; the caller then constructs its
 * object on that device, and the constructor keeps the full names. Each default handler ends in
 * completeRequest, so a derived class overrides just the operations it serves and must complete or
 * queue those requests itself.
 */
#include "driver/DeviceObjectBase.h"

#include "platform/kernel/DebugPrint.h"

namespace vx::driver {

// "VaultexVolume3" becomes "\Device\VaultexVolume3"; the name is not checked here.
std::string kernelDeviceName(std::string_view name) {
    return "\\Device\\" + std::string(name);
}

std::string kernelLinkName(std::string_view name) {
    return "\\??\\" + std::string(name);
}

DeviceObjectBase::DeviceObjectBase(kernel::Device& device, std::string_view deviceName,
                                   std::string_view linkName)
    : m_device(device) {
    // Both names were accepted by the kernel, which keeps them far below the bound.
    (void)m_deviceName.setText(deviceName);
    (void)m_linkName.setText(linkName);
    device.clearFlags(kernel::kDoDeviceInitializing);
}

NtStatus DeviceObjectBase::createDevice(kernel::DriverObject& driver, std::string_view name,
                                        kernel::DeviceType type, bool exclusive, kernel::Device*& device) {
    // The output stays null on every failure and is set only once both device and link exist.
    device = nullptr;
    kernel::Device* created = nullptr;
    NtStatus status = kernel::createDevice(driver, kernelDeviceName(name), type, exclusive, created);
    if (!ntSuccess(status)) {
        return status;
    }
    status = kernel::createSymbolicLink(kernelLinkName(name), *created);
    if (!ntSuccess(status)) {
        kernel::debugPrint("Can not create symbolic link\n");
        // The link was not made, so the device is all there is to undo.
        kernel::deleteDevice(*created);
        return status;
    }
    device = created;
    return STATUS_SUCCESS;
}

// The status comes back from the parameter, so the request is not touched after its completion.
NtStatus DeviceObjectBase::completeRequest(Request& request, NtStatus status) {
    request.complete(status);
    return status;
}

NtStatus DeviceObjectBase::Create(Request& request) {
    return completeRequest(request, STATUS_SUCCESS);
}

NtStatus DeviceObjectBase::Close(Request& request) {
    return completeRequest(request, STATUS_SUCCESS);
}

NtStatus DeviceObjectBase::Cleanup(Request& request) {
    return completeRequest(request, STATUS_INVALID_DEVICE_REQUEST);
}

NtStatus DeviceObjectBase::DeviceControl(Request& request) {
    return completeRequest(request, STATUS_INVALID_DEVICE_REQUEST);
}

NtStatus DeviceObjectBase::FlushBuffers(Request& request) {
    return completeRequest(request, STATUS_INVALID_DEVICE_REQUEST);
}

NtStatus DeviceObjectBase::InternalDeviceControl(Request& request) {
    return completeRequest(request, STATUS_INVALID_DEVICE_REQUEST);
}

NtStatus DeviceObjectBase::Shutdown(Request& request) {
    return completeRequest(request, STATUS_INVALID_DEVICE_REQUEST);
}

NtStatus DeviceObjectBase::SystemControl(Request& request) {
    return completeRequest(request, STATUS_INVALID_DEVICE_REQUEST);
}

// Both calls are virtual, so overriding Read or Write alone is enough. Anything but Read goes to
// Write.
NtStatus DeviceObjectBase::ReadWrite(Request& request) {
    return request.majorFunction() == kernel::MajorFunction::Read ? Read(request) : Write(request);
}

// Succeeds without transferring data; the information stays at the 0 set by
// DriverInstance::dispatch.
NtStatus DeviceObjectBase::Read(Request& request) {
    return completeRequest(request, STATUS_SUCCESS);
}

NtStatus DeviceObjectBase::Write(Request& request) {
    return completeRequest(request, STATUS_SUCCESS);
}

} // namespace vx::driver
