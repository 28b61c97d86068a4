// Data integrity of encrypted volumes that serve many requests at once, through the whole
// stack: four fio jobs write verifiable blocks of mixed sizes (mostly 4 KiB, served on their
// own lanes side by side, up to 1 MiB, cut into pieces for the cipher pool) through a loop
// device with 32 requests in flight each, read every block back and check it; then the
// volume is unmounted and mounted again and every block is checked once more. And a daemon
// killed under that load leaves a file system that is clean once its journal is replayed.
#include "channels/DriverControlClient.h"
#include "common/ControlRecords.h"
#include "tests/integration/DaemonFixture.h"

#include <gtest/gtest.h>
#include <string>

namespace vx::testing {
namespace {

using platform::DriverControlClient;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kVolumeBytes = 64 * kMiB;
constexpr std::uint64_t kJobBytes = 15 * kMiB; // four jobs side by side, each on its own range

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

// Four fio jobs, each over its own range of the device: random writes of 4 KiB (most) to
// 1 MiB, 32 in flight per job, each block carrying a crc32c and a header naming its offset,
// then the read-back check. With `verifyOnly`, the blocks the same jobs wrote earlier are
// only read and checked.
std::string fioCommand(const std::string& device, bool verifyOnly) {
    return "fio --name=integrity --filename=" + device +
           " --ioengine=libaio --direct=1 --iodepth=32 --numjobs=4 --rw=randwrite"
           " --bssplit=4k/70:64k/20:1m/10 --size=" +
           std::to_string(kJobBytes) + " --offset_increment=" + std::to_string(kJobBytes) +
           " --verify=crc32c --verify_fatal=1 --verify_dump=0 --randseed=4242 --group_reporting"
           " --output-format=normal" +
           (verifyOnly ? " --verify_only" : "") + " 2>&1";
}

constexpr const char* kConfiguration = "CipherThreads = dword:00000004\nVolumeThreads = dword:00000004\n";

class VolumeIntegrity : public ::testing::TestWithParam<std::uint32_t> {
protected:
    void SetUp() override {
        ASSERT_EQ(run("command -v fio").exitCode, 0) << "fio is missing (scripts/setup-deps.sh installs it)";
        ASSERT_TRUE(m_fixture.startDaemon(kConfiguration)) << m_fixture.daemonLog();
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

// A daemon killed while four fio jobs write files on ext4 on the volume (32 requests in
// flight each, fsync now and then): every write a volume acknowledged is in the container
// (the page cache of the container file outlives the daemon), so once e2fsck has replayed
// the journal it finds nothing to repair.
TEST_P(VolumeIntegrity, AKillUnderRandomWritesLeavesAFileSystemCleanAfterItsJournal) {
    const std::string container = m_fixture.makeFile("killed.vxc", kVolumeBytes);
    std::uint32_t slot = mountContainer(m_client, 'K', mountRequest(container, GetParam()));
    std::string loop = m_fixture.attachLoop(m_fixture.volumeFile(slot));
    ASSERT_FALSE(loop.empty());
    ASSERT_EQ(run("mkfs.ext4 -q -F " + loop).exitCode, 0);
    std::string point = m_fixture.mountFileSystem(loop, "killed");
    ASSERT_FALSE(point.empty());
    const std::string load = "fio --name=load --directory=" + point +
                             " --ioengine=libaio --direct=1 --iodepth=32 --numjobs=4 --rw=randwrite --bs=4k"
                             " --size=8m --fsync=64 --time_based --runtime=30 --output-format=terse"
                             " >/dev/null 2>&1 & sleep 3; kill -9 " +
                             std::to_string(m_fixture.daemonPid()) + "; wait";
    (void)run(load, 120);
    m_fixture.waitDaemon();
    m_client.close();
    EXPECT_TRUE(m_fixture.unmountFileSystem(point, true));
    EXPECT_TRUE(m_fixture.detachLoop(loop));
    EXPECT_EQ(run("fusermount3 -u " + m_fixture.runtimeDir() + "/volumes", 30).exitCode, 0);
    m_fixture.releaseAll();

    ASSERT_TRUE(m_fixture.startDaemon(kConfiguration)) << m_fixture.daemonLog();
    ASSERT_FALSE(m_client.open(m_fixture.socketPath()));
    slot = mountContainer(m_client, 'K', mountRequest(container, GetParam()));
    loop = m_fixture.attachLoop(m_fixture.volumeFile(slot));
    ASSERT_FALSE(loop.empty());
    auto journal = run("e2fsck -E journal_only -y " + loop + " 2>&1");
    EXPECT_LT(journal.exitCode, 4) << journal.output;
    auto clean = run("e2fsck -fn " + loop + " 2>&1");
    EXPECT_EQ(clean.exitCode, 0) << clean.output;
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
