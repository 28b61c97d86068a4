/*
 * Passes control requests and volume transfers into the loaded driver as kernel requests sent to
 * its device objects. The device pointers may be used only while m_gate is held and m_loaded is
 * true, so entry points that reach a device take the gate and check the flag first. Volume sizes
 * and write protection are cached in atomics, refreshed after each mount or unmount request, and
 * read without the gate.
 */
#include "driver/daemon/DriverHost.h"

#include "common/ByteOrder.h"
#include "common/ControlRecords.h"
#include "driver/DriverInstance.h"
#include "platform/kernel/Registry.h"

#include <algorithm>
#include <mutex>

namespace vx::daemon {

DriverHost::~DriverHost() {
    unload();
}

// Sets m_loaded last, once the control device and every volume device have been found, so a failed
// load leaves the other entry points refusing.
NtStatus DriverHost::load(const std::string& configPath) {
    std::unique_lock gate(m_gate);
    NtStatus status = m_driver.load(vx::driver::DriverEntry, configPath);
    if (!ntSuccess(status)) {
        return status;
    }
    m_controlName = "VaultexControl0";
    // A missing value, or one that is not text, leaves the default name in place.
    if (auto value = kernel::readRegistryValue(configPath + "\\Options", "DeviceControlName");
        value && value->type == kernel::RegistryType::Text) {
        m_controlName = value->text();
    }
    m_control = kernel::findDevice(m_controlName);
    for (std::uint32_t slot = 0; slot < kVolumeSlotCount; ++slot) {
        m_volumes[slot] = kernel::findDevice("VaultexVolume" + std::to_string(slot));
    }
    if (m_control == nullptr || std::find(m_volumes.begin(), m_volumes.end(), nullptr) != m_volumes.end()) {
        // unload() would not do here: it takes m_gate, which is already held, and returns early
        // while m_loaded is false.
        m_driver.unload();
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    m_loaded = true;
    return STATUS_SUCCESS;
}

void DriverHost::unload() {
    std::unique_lock gate(m_gate);
    if (!m_loaded) {
        return;
    }
    m_loaded = false;
    m_driver.unload();
    m_control = nullptr;
    m_volumes.fill(nullptr);
    // A size of zero makes the volume files answer reads and writes with no medium.
    for (auto& size : m_sizes) {
        size = 0;
    }
}

// Callers keep the request on their stack, so a pending one must be waited for before they return.
NtStatus DriverHost::callSync(kernel::Device& device, kernel::Request& request) {
    NtStatus status = kernel::callDriver(device, request);
    return status == STATUS_PENDING ? request.wait() : status;
}

NtStatus DriverHost::openControl(const kernel::Credentials& credentials) {
    std::shared_lock gate(m_gate);
    if (!m_loaded) {
        return STATUS_NO_MEDIA_IN_DEVICE;
    }
    kernel::Request request(kernel::MajorFunction::Create);
    request.setCredentials(credentials);
    return callSync(*m_control, request);
}

void DriverHost::closeControl(const kernel::Credentials& credentials) {
    std::shared_lock gate(m_gate);
    if (!m_loaded) {
        return;
    }
    // Cleanup goes before Close, each as a fresh request because a completed one is not reused.
    for (auto function : {kernel::MajorFunction::Cleanup, kernel::MajorFunction::Close}) {
        kernel::Request request(function);
        request.setCredentials(credentials);
        (void)callSync(*m_control, request);
    }
}

NtStatus DriverHost::control(std::uint32_t code, SecureBuffer& buffer, std::uint32_t& information,
                             const kernel::Credentials& credentials) {
    information = 0;
    // Branches off before the gate is taken, since volumeRequest takes it itself.
    if (code == control::CTL_VOLUME_REQUEST) {
        return volumeRequest(buffer, information, credentials);
    }
    NtStatus status = STATUS_SUCCESS;
    {
        std::shared_lock gate(m_gate);
        if (!m_loaded) {
            return STATUS_NO_MEDIA_IN_DEVICE;
        }
        kernel::Request request(kernel::MajorFunction::DeviceControl);
        // The "neither" method: the one buffer carries the request and receives the reply.
        request.setDeviceControl(code, buffer.data(), static_cast<std::uint32_t>(buffer.size()), nullptr, 0);
        request.setCredentials(credentials);
        status = callSync(*m_control, request);
        information = static_cast<std::uint32_t>(request.information());
    }
    // Runs after the block above has released the gate, because refreshVolumeSizes locks it again
    // and a nested lock could deadlock with a waiting unload. The outcome of the request does not
    // matter here; the sizes are simply asked for anew.
    if (code == control::CTL_MOUNT_VOLUME || code == control::CTL_UNMOUNT_VOLUME) {
        refreshVolumeSizes();
    }
    return status;
}

NtStatus DriverHost::volumeRequest(SecureBuffer& buffer, std::uint32_t& information,
                                   const kernel::Credentials& credentials) {
    // The control device passes the request on to the volume; the reply frame carries the
    // output buffer, which the record itself sizes.
    auto header = control::decodeVolumeRequest(buffer.span());
    // A record that cannot be decoded gets an empty output buffer but is still sent, so the status
    // comes from the driver.
    std::uint32_t outputLength =
        header ? std::min(header->outputLength, control::volumeRequest::kMaxOutputLength) : 0;
    SecureBuffer output(outputLength);
    NtStatus status = STATUS_SUCCESS;
    {
        std::shared_lock gate(m_gate);
        if (!m_loaded) {
            buffer.clear();
            return STATUS_NO_MEDIA_IN_DEVICE;
        }
        kernel::Request request(kernel::MajorFunction::DeviceControl);
        request.setDeviceControl(control::CTL_VOLUME_REQUEST, buffer.data(),
                                 static_cast<std::uint32_t>(buffer.size()), output.data(), outputLength);
        request.setCredentials(credentials);
        status = callSync(*m_control, request);
        // Keeps the count within the output buffer: 600 reported for a 512-byte buffer becomes
        // 512.
        information =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(request.information(), outputLength));
    }
    // The request points into the old buffer, so it is replaced only after the call has completed,
    // and on failure too.
    buffer = std::move(output);
    return status;
}

void DriverHost::refreshVolumeSizes() {
    std::shared_lock gate(m_gate);
    if (!m_loaded) {
        return;
    }
    for (std::uint32_t slot = 0; slot < kVolumeSlotCount; ++slot) {
        std::array<std::uint8_t, 8> length{};
        kernel::Request request(kernel::MajorFunction::DeviceControl);
        // The length comes back as eight little-endian bytes: 00 00 10 00 00 00 00 00 is 1048576.
        // A slot that fails to answer counts as size 0.
        request.setDeviceControl(control::IOCTL_DISK_GET_LENGTH_INFO, length.data(), 0, length.data(),
                                 static_cast<std::uint32_t>(length.size()));
        NtStatus status = callSync(*m_volumes[slot], request);
        m_sizes[slot] = ntSuccess(status) ? loadLe64(length.data()) : 0;
        kernel::Request writable(kernel::MajorFunction::DeviceControl);
        writable.setDeviceControl(control::IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0);
        // Only the write-protected status marks a slot read-only; any other failure leaves it
        // false.
        m_readOnly[slot] = callSync(*m_volumes[slot], writable) == STATUS_MEDIA_WRITE_PROTECTED;
    }
}

bool DriverHost::volumeReadOnly(std::uint32_t slot) {
    return slot < kVolumeSlotCount && m_readOnly[slot].load();
}

void DriverHost::volumeFileOpened(std::uint32_t slot, bool open) {
    std::shared_lock gate(m_gate);
    if (!m_loaded || slot >= kVolumeSlotCount) {
        return;
    }
    // Two opens count to 2; the first close leaves 1 and the volume stays marked, the second
    // reaches 0 and clears the mark.
    std::uint32_t users = open ? ++m_openFiles[slot] : --m_openFiles[slot];
    m_volumes[slot]->setFileSystemMounted(users != 0);
}

std::uint64_t DriverHost::volumeSize(std::uint32_t slot) {
    return slot < kVolumeSlotCount ? m_sizes[slot].load() : 0;
}

void DriverHost::submitTransfer(std::uint32_t slot, kernel::Request& request) {
    std::shared_lock gate(m_gate);
    if (!m_loaded || slot >= kVolumeSlotCount) {
        // The submitter waits for the completion callback, so a refused transfer must be completed
        // too or that thread would wait forever.
        request.complete(STATUS_NO_MEDIA_IN_DEVICE);
        return;
    }
    (void)kernel::callDriver(*m_volumes[slot], request);
}

} // namespace vx::daemon
