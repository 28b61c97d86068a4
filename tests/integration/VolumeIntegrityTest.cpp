// Data integrity of encrypted volumes whose transfers are ciphered by the volume's cipher
// pool, through the whole stack: fio writes verifiable blocks of mixed sizes (4 KiB, whose
// transfers the worker ciphers alone, up to 1 MiB, cut into pieces for the pool) through a
// loop device with many requests in flight, reads every block back and checks it; then
// the volume is unmounted and mounted again and every block is checked once more.
#include "common/ControlRecords.h"
#include "platform/system/DriverControlClient.h"
#include "tests/integration/DaemonFixture.h"

#include <gtest/gtest.h>
#include <string>

namespace vx::testing {
namespace {

using platform::DriverControlClient;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kVolumeBytes = 192 * kMiB;

control::MountVolumeRequest mountRequest(const std::string& path, std::uint32_t cipher) {
    control::MountVolumeRequest request;
    request.kind = control::BACKING_FILE;
    request.dataSize = kVolumeBytes;
    request.path = path;
    request.cipherId = cipher;
    request.passPhrase = SecureBuffer::fromText("integrity pass phrase");
    for (std::size_t i = 0; i < request.keyMaterial.size(); ++i) {
        request.keyMaterial[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    return request;
}

std::uint32_t mountContainer(DriverControlClient& client, char letter, control::MountVolumeRequest request) {
    std::uint32_t slot = 99;
    bool newDevice = false;
    EXPECT_TRUE(client.allocateVolume(letter, slot, newDevice).ok());
    request.slot = slot;
    EXPECT_TRUE(client.mountVolume(request).ok());
    return slot;
}

// One fio job over the whole device: random writes of 4 KiB to 1 MiB, 16 in flight, each
// block carrying a crc32c and a header naming its offset, then the read-back check. With
// `verifyOnly`, the blocks the same job wrote earlier are only read and checked.
std::string fioCommand(const std::string& device, bool verifyOnly) {
    return "fio --name=integrity --filename=" + device +
           " --ioengine=libaio --direct=1 --iodepth=16 --rw=randwrite --bsrange=4k-1m --size=" +
           std::to_string(kVolumeBytes - 16 * kMiB) +
           " --verify=crc32c --verify_fatal=1 --verify_dump=0 --randseed=4242 --output-format=normal" +
           (verifyOnly ? " --verify_only" : "") + " 2>&1";
}

class VolumeIntegrity : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        ASSERT_EQ(run("command -v fio").exitCode, 0) << "fio is missing (scripts/setup-deps.sh installs it)";
        ASSERT_TRUE(m_fixture.startDaemon("CipherThreads = dword:00000004\n")) << m_fixture.daemonLog();
        ASSERT_FALSE(m_client.open(m_fixture.socketPath()));
    }
    void TearDown() override {
        m_client.close();
        m_fixture.releaseAll();
        if (HasFailure()) {
            std::fprintf(stderr, "daemon log:\n%s\n", m_fixture.daemonLog().c_str());
        }
    }

    DaemonFixture m_fixture;
    DriverControlClient m_client;
};

TEST_P(VolumeIntegrity, FioFindsEveryBlockItWroteAlsoAfterARemount) {
    const std::string container = m_fixture.makeFile("integrity.vxc", kVolumeBytes);
    std::uint32_t slot = mountContainer(m_client, 'I', mountRequest(container, GetParam()));
    std::string loop = m_fixture.attachLoop(m_fixture.volumeFile(slot));
    ASSERT_FALSE(loop.empty());
    auto written = run(fioCommand(loop, false), 600);
    EXPECT_EQ(written.exitCode, 0) << written.output;
    EXPECT_EQ(written.output.find("verify:"), std::string::npos) << written.output;
    EXPECT_NE(written.output.find("WRITE:"), std::string::npos) << written.output;
    ASSERT_TRUE(m_fixture.detachLoop(loop));
    ASSERT_TRUE(m_client.unmountVolume(slot).ok());

    slot = mountContainer(m_client, 'I', mountRequest(container, GetParam()));
    loop = m_fixture.attachLoop(m_fixture.volumeFile(slot));
    ASSERT_FALSE(loop.empty());
    auto checked = run(fioCommand(loop, true), 600);
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    EXPECT_EQ(checked.output.find("verify:"), std::string::npos) << checked.output;
    EXPECT_NE(checked.output.find("READ:"), std::string::npos) << checked.output;
    ASSERT_TRUE(m_fixture.detachLoop(loop));
    EXPECT_TRUE(m_client.unmountVolume(slot).ok());
}

INSTANTIATE_TEST_SUITE_P(Ciphers, VolumeIntegrity, ::testing::Values(CIPHER_AES256, CIPHER_TWOFISH256),
                         [](const ::testing::TestParamInfo<std::uint32_t>& cipher) {
                             return cipher.param == CIPHER_AES256 ? std::string("Aes256")
                                                                  : std::string("Twofish256");
                         });

} // namespace
} // namespace vx::testing
