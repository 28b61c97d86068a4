/*
 * Gives driver tests a loaded driver and helpers that talk to it through kernel requests instead
 * of calling its code directly. SetUp() captures debug output, loads the driver and caches the
 * control device, which control() and volumeRequest() then dereference. The other helpers encode
 * little-endian records and pass them through control(): mount() first calls allocate() for a
 * slot, and that slot number is what transfer(), unmount() and volume() take. Captured lines are
 * shared with the threads that print them, so a mutex guards them.
 */
#include "driver/tests/DriverFixture.h"

#include "common/ByteOrder.h"
#include "common/SecureBuffer.h"
#include "driver/ControlDevice.h"
#include "platform/kernel/DebugPrint.h"

#include <fstream>

namespace vx::driver::testing {

namespace dc = vx::control;

// Expects a final status: STATUS_PENDING is not in the list, so pass what transfer() returns after
// its wait.
bool endedAsARaceMayEnd(NtStatus status) {
    return status == STATUS_SUCCESS || status == STATUS_NO_MEDIA_IN_DEVICE ||
           status == STATUS_INVALID_PARAMETER || status == STATUS_CANCELLED;
}

void DriverTest::SetUp() {
    ASSERT_FALSE(m_dir.empty());
    // The sink goes in before the load so that lines printed by DriverEntry are captured too.
    kernel::setDebugSink([this](std::string_view line) {
        std::lock_guard lock(m_linesLock);
        m_lines.emplace_back(line);
    });
    // An empty configuration writes no file, so the load is given a path where nothing exists. The
    // temporary stream closes at the end of the statement, which puts the text on disk before the
    // driver reads it.
    if (std::string text = configuration(); !text.empty()) {
        std::ofstream(path("VaultexKrnl.conf")) << text;
    }
    ASSERT_EQ(m_driver.load(DriverEntry, path("VaultexKrnl.conf")), STATUS_SUCCESS);
    // This is the default name, so a configuration() that sets another DeviceControlName would
    // fail the assertion below.
    m_control = kernel::findDevice("VaultexControl0");
    ASSERT_NE(m_control, nullptr);
}

void DriverTest::TearDown() {
    // Unloading comes first so that its own debug lines still reach the sink. The sink holds this
    // fixture's pointer and must be gone before the fixture is destroyed.
    m_driver.unload();
    kernel::setDebugSink(nullptr);
}

// No separate output buffer is passed, so a reply comes back in `buffer` itself, overwriting the
// request; allocate() relies on this. With null credentials the request keeps those it was
// constructed with.
Reply DriverTest::control(std::uint32_t code, std::vector<std::uint8_t>& buffer,
                          const kernel::Credentials* credentials) {
    kernel::Request request(kernel::MajorFunction::DeviceControl);
    request.setDeviceControl(code, buffer.data(), static_cast<std::uint32_t>(buffer.size()), nullptr, 0);
    if (credentials != nullptr) {
        request.setCredentials(*credentials);
    }
    NtStatus status = kernel::callDriver(*m_control, request);
    // Control requests must complete before callDriver() returns, and the status in the request
    // must match the returned one.
    EXPECT_NE(status, STATUS_PENDING);
    EXPECT_TRUE(request.isCompleted());
    EXPECT_EQ(request.status(), status);
    return {status, request.information()};
}

Reply DriverTest::volumeRequest(std::uint32_t slot, std::uint32_t code,
                                const std::vector<std::uint8_t>& input, std::uint32_t outputLength,
                                std::vector<std::uint8_t>* output) {
    // The record is a fixed header followed directly by the input bytes, so its size grows with
    // the input.
    std::vector<std::uint8_t> buffer(dc::volumeRequest::kSize + input.size());
    storeLe32(buffer.data() + dc::volumeRequest::kSlotAt, slot);
    storeLe32(buffer.data() + dc::volumeRequest::kCodeAt, code);
    storeLe32(buffer.data() + dc::volumeRequest::kInputLengthAt, static_cast<std::uint32_t>(input.size()));
    storeLe32(buffer.data() + dc::volumeRequest::kOutputLengthAt, outputLength);
    std::copy(input.begin(), input.end(), buffer.begin() + dc::volumeRequest::kInputAt);
    // The non-zero fill lets a test tell bytes the driver left alone from zeros it wrote.
    std::vector<std::uint8_t> out(outputLength, 0xEE);
    kernel::Request request(kernel::MajorFunction::DeviceControl);
    request.setDeviceControl(dc::CTL_VOLUME_REQUEST, buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                             out.data(), outputLength);
    NtStatus status = kernel::callDriver(*m_control, request);
    EXPECT_TRUE(request.isCompleted());
    // The caller gets all `outputLength` bytes whatever the status, so use the reply's information
    // to see how many count.
    if (output != nullptr) {
        *output = out;
    }
    return {status, request.information()};
}

// The slot is read from the first four bytes of the same record that carried the letter. The
// checks here do not stop the test, so a value is returned even after a refused allocation.
std::uint32_t DriverTest::allocate(char letter, bool* newDevice) {
    std::vector<std::uint8_t> record(dc::allocate::kSize, 0);
    record[dc::allocate::kLetterAt] = static_cast<std::uint8_t>(letter);
    Reply reply = control(dc::CTL_ALLOCATE_VOLUME, record);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.information, 8u);
    if (newDevice != nullptr) {
        *newDevice = record[dc::allocate::kNewDeviceAt] == 1;
    }
    return loadLe32(record.data());
}

std::array<std::uint8_t, kKeyMaterialSize> keyMaterial() {
    std::array<std::uint8_t, kKeyMaterialSize> material{};
    for (std::size_t i = 0; i < material.size(); ++i) {
        // Repeatable bytes that wrap modulo 256: index 0 gives 3, index 1 gives 10, and index 37
        // gives 262, stored as 6.
        material[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return material;
}

// Both sides share one key material, so the two keys differ only through cipher and pass phrase.
std::vector<std::uint8_t> recryptKeysRecord(std::uint32_t source, std::uint32_t target,
                                            const char* sourcePassPhrase, const char* targetPassPhrase) {
    dc::RecryptKeys keys;
    keys.sourceCipherId = source;
    keys.targetCipherId = target;
    auto material = keyMaterial();
    keys.sourceKeyMaterial = SecureBuffer(material.data(), material.size());
    keys.targetKeyMaterial = SecureBuffer(material.data(), material.size());
    keys.sourcePassPhrase = SecureBuffer::fromText(sourcePassPhrase);
    keys.targetPassPhrase = SecureBuffer::fromText(targetPassPhrase);
    std::vector<std::uint8_t> record(dc::recryptKeys::kSize);
    EXPECT_TRUE(dc::encodeRecryptKeys(keys, record));
    return record;
}

// Only describes the mount and touches no file. Fields not set here keep their defaults: offset 0,
// writable, not removable, letter V.
DriverTest::MountSpec DriverTest::fileMount(const std::string& name, std::uint64_t dataSize,
                                            std::uint32_t cipherId, const std::string& passPhrase) const {
    MountSpec spec;
    spec.kind = dc::BACKING_FILE;
    spec.path = path(name);
    spec.dataSize = dataSize;
    spec.cipherId = cipherId;
    spec.passPhrase = passPhrase;
    return spec;
}

std::int32_t DriverTest::mount(const MountSpec& spec, NtStatus* status,
                               const kernel::Credentials* credentials) {
    // The allocation is sent without `credentials`; they apply to the mount request alone.
    std::uint32_t slot = allocate(spec.letter);
    dc::MountVolumeRequest request;
    request.slot = slot;
    request.kind = spec.kind;
    request.dataSize = spec.dataSize;
    request.dataOffset = spec.dataOffset;
    request.path = spec.path;
    request.cipherId = spec.cipherId;
    request.passPhrase = SecureBuffer::fromText(spec.passPhrase);
    auto material = keyMaterial();
    request.keyMaterial = SecureBuffer(material.data(), material.size());
    request.readOnly = spec.readOnly;
    request.removable = spec.removable;
    std::vector<std::uint8_t> record(dc::mount::kSize);
    EXPECT_TRUE(dc::encodeMountVolume(request, record));
    Reply reply = control(dc::CTL_MOUNT_VOLUME, record, credentials);
    if (status != nullptr) {
        *status = reply.status;
    }
    // A mount returns no data, whether it succeeds or fails.
    EXPECT_EQ(reply.information, 0u);
    return reply.status == STATUS_SUCCESS ? static_cast<std::int32_t>(slot) : -1;
}

// The slot fills the first four bytes and the rest of the record stays zero.
NtStatus DriverTest::unmount(std::uint32_t slot) {
    std::vector<std::uint8_t> record(dc::unmount::kSize, 0);
    storeLe32(record.data(), slot);
    return control(dc::CTL_UNMOUNT_VOLUME, record).status;
}

Reply DriverTest::transfer(std::uint32_t slot, kernel::MajorFunction major, std::uint64_t offset,
                           std::vector<std::uint8_t>& buffer) {
    kernel::Request request(major);
    request.setTransfer(offset, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    NtStatus status = kernel::callDriver(volumeDevice(slot), request);
    // The request lives on this stack frame and points into the caller's buffer, so a pending
    // transfer must finish before returning. The information is read only after that.
    if (status == STATUS_PENDING) {
        status = request.wait();
    }
    return {status, request.information()};
}

kernel::Device& DriverTest::volumeDevice(std::uint32_t slot) {
    kernel::Device* device = kernel::findDevice("VaultexVolume" + std::to_string(slot));
    EXPECT_NE(device, nullptr);
    return *device;
}

// Reaches the driver's own object without a request, so tests can inspect state that no reply
// carries.
VolumeDevice& DriverTest::volume(std::uint32_t slot) {
    return *driverInstance(m_driver)->controlDevice()->volume(slot);
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep printing.
std::vector<std::string> DriverTest::debugLines() {
    std::lock_guard lock(m_linesLock);
    return m_lines;
}

} // namespace vx::driver::testing
