#pragma once

#include "common/ControlRecords.h"
#include "driver/DriverInstance.h"
#include "driver/VolumeDevice.h"
#include "platform/kernel/Device.h"
#include "platform/kernel/Request.h"
#include "platform/testing/BytePatterns.h"
#include "platform/testing/TempFolder.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vx::driver::testing {

struct Reply {
    NtStatus status = STATUS_SUCCESS;
    std::uint64_t information = 0;
};

// A loaded driver with a private temporary directory and the debug lines captured.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    // The driver's configuration file ([Options] section and values), written before load.
    [[nodiscard]] virtual std::string configuration() const { return {}; }
    void TearDown() override;

    // Sends a control request with `buffer` as the caller's one buffer.
    Reply control(std::uint32_t code, std::vector<std::uint8_t>& buffer,
                  const kernel::Credentials* credentials = nullptr);
    // A disk or mount-manager request for a slot through CTL_VOLUME_REQUEST.
    Reply volumeRequest(std::uint32_t slot, std::uint32_t code, const std::vector<std::uint8_t>& input,
                        std::uint32_t outputLength, std::vector<std::uint8_t>* output = nullptr);

    std::uint32_t allocate(char letter, bool* newDevice = nullptr);
    struct MountSpec {
        std::uint32_t kind = control::BACKING_RAM;
        std::uint64_t dataSize = 1 << 20;
        std::uint64_t dataOffset = 0;
        std::string path;
        std::uint32_t cipherId = CIPHER_AES256;
        std::string passPhrase = "secret";
        bool readOnly = false;
        bool removable = false;
        char letter = 'V';
    };
    // A container file `name` in the test's directory.
    MountSpec fileMount(const std::string& name, std::uint64_t dataSize, std::uint32_t cipherId,
                        const std::string& passPhrase) const;
    // Allocates a slot with the letter and mounts; the slot, or -1 (with the status).
    std::int32_t mount(const MountSpec& spec, NtStatus* status = nullptr,
                       const kernel::Credentials* credentials = nullptr);
    NtStatus unmount(std::uint32_t slot);

    // Reads or writes through the volume device and waits for the completion.
    Reply transfer(std::uint32_t slot, kernel::MajorFunction major, std::uint64_t offset,
                   std::vector<std::uint8_t>& buffer);

    kernel::Device& volumeDevice(std::uint32_t slot);
    VolumeDevice& volume(std::uint32_t slot);
    std::vector<std::string> debugLines();
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    kernel::DriverObject m_driver;
    kernel::Device* m_control = nullptr;
    vx::testing::TempFolder m_folder{"vx_driver"};
    std::string m_dir = m_folder.path();

private:
    std::mutex m_linesLock;
    std::vector<std::string> m_lines;
};

using vx::testing::pattern;
// Whether a read or write sent while the volume is unmounted, mounted again or loses its
// media ended as such a request may: served, failed for want of media or as a request of an
// earlier mount, or cancelled.
bool endedAsARaceMayEnd(NtStatus status);
// The key material every test volume is mounted with.
std::array<std::uint8_t, kKeyMaterialSize> keyMaterial();
// A CTL_SET_RECRYPT_KEYS record from `source` to `target`, both with keyMaterial().
std::vector<std::uint8_t> recryptKeysRecord(std::uint32_t source, std::uint32_t target,
                                            const char* sourcePassPhrase = "secret",
                                            const char* targetPassPhrase = "secret");

} // namespace vx::driver::testing
