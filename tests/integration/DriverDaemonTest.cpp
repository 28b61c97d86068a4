// The VaultexKrnl daemon for real: a private instance, containers mounted through raw
// control records, loop devices on the volume files, ext4 made, used, checked.
#include "channels/DriverControlClient.h"
#include "common/ByteOrder.h"
#include "common/ControlFrame.h"
#include "common/ControlRecords.h"
#include "tests/integration/DaemonFixture.h"

#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vx::testing {
namespace {

using platform::ControlStatus;
using platform::DriverControlClient;

// Drives a privately started daemon from two sides: control requests over its Unix socket
// allocate, mount and unmount slots, while ordinary tools such as mkfs, dd and fsck work on the
// volume file that a slot exposes. A typical test makes a container file, mounts it with
// mountContainer, and puts a loop device and ext4 on top. It then takes these layers down in
// reverse order and judges what is left. The fixture owns the daemon, files, loop devices and
// mounts, and the client holds one session. The tests need root, because they mount file systems
// and switch user IDs.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint32_t kNobody = 65534;

// The pass phrase and key bytes are the same on each call, so a second mount of a container
// decrypts what the first one wrote. Callers that go through mountContainer pass slot 0, which is
// replaced there by the allocated slot.
control::MountVolumeRequest mountRequest(std::uint32_t slot, std::uint32_t kind, std::uint64_t size,
                                         const std::string& path, std::uint32_t cipher,
                                         std::uint64_t dataOffset = 0, bool readOnly = false) {
    control::MountVolumeRequest request;
    request.slot = slot;
    request.kind = kind;
    request.dataSize = size;
    request.path = path;
    request.cipherId = cipher;
    request.passPhrase = SecureBuffer::fromText("integration pass phrase");
    // Byte i is i * 7 + 3 cut to eight bits: 3, 10, 17 and so on. The sum reaches 255 at i = 36;
    // from i = 37 on it would wrap, 262 becoming 6.
    for (std::size_t i = 0; i < request.keyMaterial.size(); ++i) {
        request.keyMaterial[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    request.dataOffset = dataOffset;
    request.readOnly = readOnly;
    return request;
}

// Allocates a slot for `letter` and mounts it; returns the slot.
std::uint32_t mountContainer(DriverControlClient& client, char letter, control::MountVolumeRequest request) {
    // The helper returns a value, so it cannot use ASSERT, which leaves with a plain return. After
    // a failed allocation it therefore still tries the mount and may report a second failure.
    std::uint32_t slot = 99;
    bool newDevice = false;
    EXPECT_TRUE(client.allocateVolume(letter, slot, newDevice).ok());
    request.slot = slot;
    ControlStatus status = client.mountVolume(request);
    EXPECT_TRUE(status.ok()) << std::hex << status.status << " " << status.transport.message();
    return slot;
}

// Whether another open file description holds a lock that keeps us from writing.
bool lockedByOther(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A zero start and length cover the whole file, whatever its size. The open file description
    // lock commands also demand that l_pid is zero.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_OFD_GETLK only asks and takes no lock, so a descriptor opened for reading can probe for a
    // write lock. The kernel sets l_type to F_UNLCK if nothing conflicts and otherwise describes
    // the lock in the way. A file that cannot be opened, or a failed query, counts as not locked.
    bool locked = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    if (fd >= 0) {
        ::close(fd);
    }
    return locked;
}

// A missing path and an empty file both give 0, so a zero does not tell whether the entry still
// exists.
std::uint64_t fileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

class DriverDaemon : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, but TearDown still runs, even if the
    // daemon did not start.
    void SetUp() override {
        ASSERT_TRUE(m_fixture.startDaemon()) << m_fixture.daemonLog();
        // open returns an error code, which converts to false on success.
        ASSERT_FALSE(m_client.open(m_fixture.socketPath()));
    }
    void TearDown() override {
        m_client.close();
        m_fixture.releaseAll();
        // Asked after the release, so that a failure recorded during the cleanup also prints the
        // log.
        if (HasFailure()) {
            std::fprintf(stderr, "daemon log:\n%s\n", m_fixture.daemonLog().c_str());
        }
    }

    // mkfs on the slot's volume file through a loop device, write files, record checksums.
    std::string makeFileSystemWithFiles(std::uint32_t slot) {
        // The layers go up as volume file, loop device and ext4, and come down in reverse, because
        // the mounted file system keeps the loop device in use and the loop device keeps the
        // volume file open.
        std::string loop = m_fixture.attachLoop(m_fixture.volumeFile(slot));
        EXPECT_FALSE(loop.empty());
        auto mkfs = run("mkfs.ext4 -q -F " + loop);
        EXPECT_EQ(mkfs.exitCode, 0) << mkfs.output;
        std::string point = m_fixture.mountFileSystem(loop, "mnt");
        EXPECT_FALSE(point.empty());
        // The && chain stops at the first failing step, so one exit code covers them all. The
        // random file and its copy take 12 MiB, which fits the 32 MiB volume of the smallest
        // caller. The cd makes sha256sum print relative names, so the text can be compared later
        // wherever the file system is mounted.
        auto write = run("dd if=/dev/urandom of=" + point + "/random bs=1M count=6 status=none && " +
                         "echo VAULTEX-PLAINTEXT-MARKER > " + point + "/marker && mkdir " + point +
                         "/dir && cp " + point + "/random " + point + "/dir/copy && sync && cd " + point +
                         " && sha256sum random marker dir/copy");
        EXPECT_EQ(write.exitCode, 0) << write.output;
        m_fixture.unmountFileSystem(point);
        m_fixture.detachLoop(loop);
        return write.output;
    }

    // Attaches and mounts the slot again; the checksums must match and fsck must be clean.
    void expectFilesIntact(std::uint32_t slot, const std::string& checksums) {
        // An ASSERT in this helper returns to the calling test and does not end it.
        std::string loop = m_fixture.attachLoop(m_fixture.volumeFile(slot));
        ASSERT_FALSE(loop.empty());
        std::string point = m_fixture.mountFileSystem(loop, "mnt");
        ASSERT_FALSE(point.empty());
        auto check = run("cd " + point + " && sha256sum random marker dir/copy");
        // The same names in the same order as in makeFileSystemWithFiles, so the whole output must
        // be equal; a missing file changes the text as much as a damaged one.
        EXPECT_EQ(check.output, checksums);
        m_fixture.unmountFileSystem(point);
        // Checked after unmounting, because fsck gives unreliable findings on a mounted file
        // system. -f forces the full check even if ext4 is marked clean, and -n answers no to each
        // question, so nothing is repaired on the way.
        auto fsck = run("fsck.ext4 -fn " + loop);
        EXPECT_EQ(fsck.exitCode, 0) << fsck.output;
        m_fixture.detachLoop(loop);
    }

    // Declared before the client and therefore destroyed after it.
    DaemonFixture m_fixture;
    DriverControlClient m_client;
};

// One row of the store matrix. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct StoreCase {
    const char* name;
    std::uint32_t kind;
    std::uint32_t cipher;
    std::uint64_t dataOffset; // a hidden region inside a larger file
    bool survivesUnmount;     // a RAM store's content ends with its mount
};

// DriverDaemon already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class DriverDaemonStores : public DriverDaemon, public ::testing::WithParamInterface<StoreCase> {};

// File stores are unmounted and mounted again between writing and checking. The RAM store stays
// mounted, and only its loop device and file system are detached and attached again.
TEST_P(DriverDaemonStores, Ext4OnTheVolumeSurvivesRemountAndChecksClean) {
    const StoreCase& c = GetParam();
    const std::uint64_t size = 64 * kMiB;
    std::string path;
    std::string outerHead;
    if (c.kind == control::BACKING_FILE) {
        // One spare MiB follows the data area: the hidden region gives 8 + 64 + 1 = 73 MiB, the
        // other file stores 65 MiB.
        path = m_fixture.makeFile("container.vxc", c.dataOffset + size + kMiB);
        // The bytes around a hidden region belong to the outer container: they must not move.
        auto fill = run("dd if=/dev/urandom of=" + path + " bs=1M count=1 conv=notrunc status=none && " +
                        "head -c 1048576 " + path + " | sha256sum");
        // The hash covers the first MiB. With a data offset of 8 MiB that lies wholly in front of
        // the region; with offset 0 it lies inside the volume, and the hash is not compared.
        outerHead = fill.output;
    }
    std::uint32_t slot =
        mountContainer(m_client, 'K', mountRequest(0, c.kind, size, path, c.cipher, c.dataOffset));
    // The volume shows the data size alone, 64 MiB, without the bytes in front of the region or
    // the spare MiB behind it.
    EXPECT_EQ(fileSize(m_fixture.volumeFile(slot)), size);
    std::string checksums = makeFileSystemWithFiles(slot);

    if (c.survivesUnmount) {
        ASSERT_TRUE(m_client.unmountVolume(slot).ok());
        EXPECT_EQ(fileSize(m_fixture.volumeFile(slot)), 0u);
        if (c.cipher != CIPHER_NONE) {
            // grep exits with 0 when it finds the marker, so another code is expected. The store
            // without a cipher is left out, since there the marker stands in the container as
            // written.
            EXPECT_NE(run("grep -c VAULTEX-PLAINTEXT-MARKER " + path).exitCode, 0)
                << "plaintext in the container";
        }
        // The old content is readable only because pass phrase, key bytes, cipher and offset match
        // the first mount. The slot is taken anew, since the allocation decides its number.
        slot = mountContainer(m_client, 'K', mountRequest(0, c.kind, size, path, c.cipher, c.dataOffset));
    }
    expectFilesIntact(slot, checksums);
    EXPECT_TRUE(m_client.unmountVolume(slot).ok());
    if (c.dataOffset != 0) {
        EXPECT_EQ(run("head -c 1048576 " + path + " | sha256sum").output, outerHead);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, DriverDaemonStores,
    ::testing::Values(StoreCase{"Aes256File", control::BACKING_FILE, CIPHER_AES256, 0, true},
                      StoreCase{"PlainFile", control::BACKING_FILE, CIPHER_NONE, 0, true},
                      StoreCase{"Ram", control::BACKING_RAM, CIPHER_AES256, 0, false},
                      StoreCase{"HiddenRegion", control::BACKING_FILE, CIPHER_AES256, 8 * kMiB, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The files are written under a read-write mount first; the read-only mount of the same container
// then has something to show.
TEST_F(DriverDaemon, ReadOnlyMountRefusesWrites) {
    std::string path = m_fixture.makeFile("container.vxc", 32 * kMiB);
    std::uint32_t slot =
        mountContainer(m_client, 'R', mountRequest(0, control::BACKING_FILE, 32 * kMiB, path, CIPHER_AES256));
    std::string checksums = makeFileSystemWithFiles(slot);
    ASSERT_TRUE(m_client.unmountVolume(slot).ok());

    slot = mountContainer(m_client, 'R',
                          mountRequest(0, control::BACKING_FILE, 32 * kMiB, path, CIPHER_AES256, 0, true));
    // Direct I/O takes the write past the page cache, so a refusal reaches dd itself. notrunc
    // keeps dd from asking to truncate the volume before it writes.
    EXPECT_NE(
        run("dd if=/dev/zero of=" + m_fixture.volumeFile(slot) + " bs=4096 count=1 oflag=direct conv=notrunc")
            .exitCode,
        0);
    // losetup falls back to a read-only loop device, and the file system mounts read-only.
    std::string loop = m_fixture.attachLoop(m_fixture.volumeFile(slot));
    ASSERT_FALSE(loop.empty());
    EXPECT_EQ(run("blockdev --getro " + loop).output, "1\n");
    // ext4 was unmounted properly before, so its journal needs no replay. A replay would need to
    // write, and the mount would fail on a read-only device.
    std::string point = m_fixture.mountFileSystem(loop, "mnt", true);
    ASSERT_FALSE(point.empty());
    EXPECT_EQ(run("cd " + point + " && sha256sum random marker dir/copy").output, checksums);
    EXPECT_NE(run("touch " + point + "/new").exitCode, 0);
    control::VolumeQueryReply info;
    ASSERT_TRUE(m_client.queryVolume('R', info).ok());
    EXPECT_TRUE(info.readOnly);
    // Neither the refused dd nor the mount nor the touch may count as a write, and nothing carries
    // over from the earlier read-write mount at the same letter.
    EXPECT_EQ(info.bytesWritten, 0u);
}

// One valid request comes first, then requests that are each wrong in one respect, and last two
// malformed records sent with call, below the level of volumeRequest.
TEST_F(DriverDaemon, VolumeRequestsReachTheVolume) {
    std::string path = m_fixture.makeFile("container.vxc", 10 * kMiB);
    std::uint32_t slot =
        mountContainer(m_client, 'V', mountRequest(0, control::BACKING_FILE, 10 * kMiB, path, CIPHER_AES256));
    std::vector<std::uint8_t> output;
    ASSERT_TRUE(m_client.volumeRequest(slot, control::IOCTL_DISK_GET_LENGTH_INFO, {}, 8, output).ok());
    ASSERT_EQ(output.size(), 8u);
    // The length arrives as eight little-endian bytes: 10 * 1048576 = 10485760.
    EXPECT_EQ(loadLe64(output.data()), 10 * kMiB);

    struct Case {
        std::uint32_t slot;
        std::uint32_t code;
        std::uint32_t outputLength;
        NtStatus expected;
    };
    // Slot 16 is refused as a parameter, while slot + 1 is accepted as a number but has nothing
    // mounted, so the answer is that no medium is present. This needs an allocated slot below 15,
    // since 15 + 1 would give the other status.
    for (const Case& c : {Case{slot, control::IOCTL_DISK_GET_LENGTH_INFO, 16, STATUS_BUFFER_TOO_SMALL},
                          Case{16, control::IOCTL_DISK_GET_LENGTH_INFO, 8, STATUS_INVALID_PARAMETER},
                          Case{slot + 1, control::IOCTL_DISK_GET_LENGTH_INFO, 8, STATUS_NO_MEDIA_IN_DEVICE},
                          Case{slot, 0x12345678, 0, STATUS_INVALID_DEVICE_REQUEST}}) {
        EXPECT_EQ(m_client.volumeRequest(c.slot, c.code, {}, c.outputLength, output).status, c.expected)
            << std::hex << c.code << " slot " << c.slot;
    }
    // A record shorter than its header, and input announced but missing.
    std::array<std::uint8_t, 20> record{};
    // The field at offset 8 announces 100 bytes of input, more than the whole 20-byte record. The
    // first call sends 12 bytes, which still include this field; the second sends all 20.
    storeLe32(record.data() + 8, 100);
    EXPECT_EQ(m_client.call(control::CTL_VOLUME_REQUEST, std::span(record).first(12)).result.status,
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(m_client.call(control::CTL_VOLUME_REQUEST, record).result.status, STATUS_INVALID_PARAMETER);
}

TEST_F(DriverDaemon, MediaLossFailsTheTransferThenAnswersNoMedia) {
    std::string path = m_fixture.makeFile("container.vxc", 16 * kMiB);
    std::uint32_t slot =
        mountContainer(m_client, 'M', mountRequest(0, control::BACKING_FILE, 16 * kMiB, path, CIPHER_AES256));
    std::string volume = m_fixture.volumeFile(slot);
    // A full read before the damage shows that the volume works, so the later errors come from the
    // shortened container.
    ASSERT_EQ(run("dd if=" + volume + " of=/dev/null bs=64k iflag=direct status=none").exitCode, 0);
    // The container becomes unreadable under the volume: every sector is past its end.
    std::filesystem::resize_file(path, 0);
    // Skipping 8 blocks of 64 KiB starts the read at 512 KiB. The order of the two reads matters:
    // the first transfer to fail gets the error for an invalid argument and marks the medium as
    // lost, and from then on reads are answered with the missing medium. Direct I/O keeps cached
    // pages from answering instead.
    auto failed = run("dd if=" + volume + " of=/dev/null bs=64k count=1 skip=8 iflag=direct");
    EXPECT_NE(failed.exitCode, 0);
    EXPECT_NE(failed.output.find("Invalid argument"), std::string::npos) << failed.output;
    auto later = run("dd if=" + volume + " of=/dev/null bs=64k count=1 iflag=direct");
    EXPECT_NE(later.output.find("No medium found"), std::string::npos) << later.output;
    control::VolumeQueryReply info;
    ASSERT_TRUE(m_client.queryVolume('M', info).ok());
    // The loss stays with the mount, so a query still shows it after the failed reads, and it must
    // not block the unmount.
    EXPECT_TRUE(info.mediaLost);
    EXPECT_TRUE(m_client.unmountVolume(slot).ok());
}

TEST_F(DriverDaemon, SocketAndRuntimeDirBelongToRootAndTheVaultexGroup) {
    group* vaultex = ::getgrnam("vaultex");
    ASSERT_NE(vaultex, nullptr);
    struct stat socketInfo {};
    struct stat dirInfo {};
    ASSERT_EQ(::stat(m_fixture.socketPath().c_str(), &socketInfo), 0);
    ASSERT_EQ(::stat(m_fixture.runtimeDir().c_str(), &dirInfo), 0);
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    // 0660 lets group members connect, which needs write permission on the socket. 0750 lets them
    // pass through the directory but not add or remove entries.
    EXPECT_EQ(socketInfo.st_mode & 07777, 0660u);
    EXPECT_EQ(dirInfo.st_mode & 07777, 0750u);
    for (const struct stat* info : {&socketInfo, &dirInfo}) {
        EXPECT_EQ(info->st_uid, 0u);
        EXPECT_EQ(info->st_gid, vaultex->gr_gid);
    }
    struct stat volumeInfo {};
    // Nothing is mounted here, so the file of slot 0 must exist as soon as the daemon runs. Its
    // mode is narrower than the socket's: being in the group does not open a volume directly.
    ASSERT_EQ(::stat(m_fixture.volumeFile(0).c_str(), &volumeInfo), 0);
    EXPECT_EQ(volumeInfo.st_mode & 07777, 0600u);
    EXPECT_EQ(volumeInfo.st_uid, 0u);
}

TEST_F(DriverDaemon, DamagedFramesCloseOnlyTheirConnection) {
    m_client.close();
    std::array<std::uint8_t, kControlRequestHeaderSize> tooLong{};
    // The announced length is one above the limit, and no body follows, so the header alone must
    // end the connection.
    encodeControlRequestHeader({control::CTL_GET_VERSION, kMaxControlFrameLength + 1}, tooLong);
    std::array<std::uint8_t, 12> truncated{}; // announces 36 bytes, brings 4, then the sender stops
    encodeControlRequestHeader({control::CTL_GET_VERSION, 36}, std::span(truncated).first<8>());
    for (std::span<const std::uint8_t> frame :
         {std::span<const std::uint8_t>(tooLong), std::span<const std::uint8_t>(truncated)}) {
        std::error_code outcome;
        // At most 100 tries, 20 ms apart, about two seconds in all. Each try needs a new socket,
        // because the daemon closes the one that brought the damaged frame.
        for (int attempt = 0; attempt < 100; ++attempt) {
            platform::UnixSocket raw;
            ASSERT_FALSE(platform::UnixSocket::connect(m_fixture.socketPath(), raw));
            // After sending, the write side is shut down. The daemon then meets the end of the
            // stream while 32 of the 36 announced bytes are outstanding; without that, both ends
            // would wait for each other.
            ASSERT_FALSE(raw.sendAll(frame));
            ::shutdown(raw.fd(), SHUT_WR);
            std::array<std::uint8_t, kControlReplyHeaderSize> reply{};
            // No error here means that a whole reply header came. A sharing violation leads to
            // another try; any other reply leaves the loop with an empty outcome, which the check
            // below rejects.
            outcome = raw.receiveAll(reply);
            // The previous session may still be ending: that refusal is not the answer sought.
            if (outcome || loadLe32(reply.data()) != STATUS_SHARING_VIOLATION) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(outcome, std::make_error_code(std::errc::connection_aborted)) << "closed without a reply";
    }
    // The daemon serves the next client as before.
    std::error_code error;
    // The assignment in the condition keeps the result of the last attempt for the assertion after
    // the loop.
    for (int attempt = 0; attempt < 100 && (error = m_client.open(m_fixture.socketPath())); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(error) << m_fixture.daemonLog();
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    EXPECT_TRUE(m_client.getVersion(major, minor).ok());
}

// Runs `body` in a child that has become `nobody` with the given groups; the child's exit
// code is body's result.
int runAsNobody(const std::vector<gid_t>& groups, const std::function<int()>& body) {
    // The child is a copy of the test process, so a gtest failure recorded in it would be lost to
    // the parent; body must report through its return value. _exit skips the exit handlers and the
    // stdio buffers copied from the parent.
    pid_t child = ::fork();
    if (child == 0) {
        // The order is binding: setting groups and group ID needs the privileges that setuid gives
        // up. setgroups also drops root's supplementary groups, so an empty list leaves group
        // 65534 alone.
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(65534) != 0 ||
            ::setuid(kNobody) != 0) {
            ::_exit(100);
        }
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exit status carries eight bits, so body must return 0 to 255. 100 stands for a failed
    // change of user and 101 for a child that did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST_F(DriverDaemon, CallersOutsideTheGroupCannotReachTheSocket) {
    m_client.close();
    std::string socket = m_fixture.socketPath();
    // Only a permission error gives 0; a successful connection counts as a failure just as another
    // error does.
    int outsider = runAsNobody({}, [&] {
        DriverControlClient client;
        return client.open(socket) == std::make_error_code(std::errc::permission_denied) ? 0 : 1;
    });
    EXPECT_EQ(outsider, 0);
}

TEST_F(DriverDaemon, TheControlDeviceAdmitsOneClientPerUserAndRootAlways) {
    group* vaultex = ::getgrnam("vaultex");
    ASSERT_NE(vaultex, nullptr);
    // Root (the fixture's client) holds a connection: root and a member still get in.
    DriverControlClient second;
    EXPECT_FALSE(second.open(m_fixture.socketPath()));
    second.close();
    std::string socket = m_fixture.socketPath();
    // The child's codes name the step that failed: 1 no first connection, 2 the second one not
    // refused as busy, 3 wrong version or failed request, 4 no entry after the first was closed.
    int member = runAsNobody({vaultex->gr_gid}, [&] {
        DriverControlClient first;
        std::error_code error;
        for (int attempt = 0; attempt < 100 && (error = first.open(socket)); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (error) {
            return 1;
        }
        // The same user's second connection waits for the first, which is undisturbed.
        DriverControlClient again;
        if (again.open(socket) != std::make_error_code(std::errc::device_or_resource_busy)) {
            return 2;
        }
        std::uint16_t major = 0;
        std::uint16_t minor = 0;
        // Asked over the first connection after the second was refused. The version is pinned to
        // 2.1, so a new version needs a change here.
        if (!first.getVersion(major, minor).ok() || major != 2 || minor != 1) {
            return 3;
        }
        first.close();
        // The session ends asynchronously; the next connection gets in once it has.
        for (int attempt = 0; attempt < 100; ++attempt) {
            error = again.open(socket);
            // Success also differs from busy and ends the loop; the last value of error then
            // decides between 0 and 4.
            if (error != std::make_error_code(std::errc::device_or_resource_busy)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return error ? 4 : 0;
    });
    EXPECT_EQ(member, 0);
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    EXPECT_TRUE(m_client.getVersion(major, minor).ok()); // the first is undisturbed
}

// The daemon's own rights would open each of these files, so the two refusals show that the rights
// of the connected user decide.
TEST_F(DriverDaemon, AMountOpensTheContainerWithTheClientsRights) {
    m_client.close();
    group* vaultex = ::getgrnam("vaultex");
    ASSERT_NE(vaultex, nullptr);
    std::string socket = m_fixture.socketPath();
    std::string rootOnly = m_fixture.makeFile("root-only.vxc", 4 * kMiB);
    std::string readable = m_fixture.makeFile("readable.vxc", 4 * kMiB);
    std::string writable = m_fixture.makeFile("writable.vxc", 4 * kMiB);
    ::chmod(rootOnly.c_str(), 0600);
    ::chmod(readable.c_str(), 0644);
    ::chown(writable.c_str(), kNobody, 65534);
    ::chmod(writable.c_str(), 0600);

    struct Case {
        std::string path;
        bool readOnly;
        NtStatus expected;
    };
    // nobody has no access to the first file, may read but not write the second, and owns the
    // third. The readable file therefore appears twice, refused read-write and accepted read-only.
    std::vector<Case> cases = {{rootOnly, true, STATUS_INVALID_PARAMETER},
                               {readable, false, STATUS_INVALID_PARAMETER},
                               {readable, true, STATUS_SUCCESS},
                               {writable, false, STATUS_SUCCESS}};
    for (const Case& c : cases) {
        int result = runAsNobody({vaultex->gr_gid}, [&] {
            DriverControlClient client;
            // Each case connects as the same user, and one user gets one session at a time. The
            // session of the previous child may still be ending, so a refused open is tried again.
            for (int attempt = 0; attempt < 100 && client.open(socket); ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::uint32_t slot = 0;
            bool newDevice = false;
            if (!client.allocateVolume('N', slot, newDevice).ok()) {
                return 2;
            }
            auto request =
                mountRequest(slot, control::BACKING_FILE, 4 * kMiB, c.path, CIPHER_AES256, 0, c.readOnly);
            NtStatus status = client.mountVolume(request).status;
            if (status != c.expected) {
                return 3;
            }
            if (ntSuccess(status)) {
                platform::VolumeOwner owner;
                // The recorded owner must be the connected user, not the root account that the
                // daemon runs under.
                if (!client.queryVolumeOwner(slot, owner).ok() || !owner.mounted || owner.uid != kNobody) {
                    return 4;
                }
                (void)client.unmountVolume(slot);
            }
            return 0;
        });
        EXPECT_EQ(result, 0) << c.path << (c.readOnly ? " read-only" : " read-write");
    }
}

// Writes through ext4 on a loop device on the volume, then leaves everything mounted.
struct MountedStack {
    std::string container;
    std::string loop;
    std::string point;
};

// Failed steps are recorded with EXPECT and the stack is returned all the same. Callers must check
// for an empty loop or point before they go on.
MountedStack mountStack(DaemonFixture& fixture, DriverControlClient& client) {
    MountedStack stack;
    stack.container = fixture.makeFile("container.vxc", 32 * kMiB);
    std::uint32_t slot = mountContainer(
        client, 'S', mountRequest(0, control::BACKING_FILE, 32 * kMiB, stack.container, CIPHER_AES256));
    stack.loop = fixture.attachLoop(fixture.volumeFile(slot));
    EXPECT_EQ(run("mkfs.ext4 -q -F " + stack.loop).exitCode, 0);
    stack.point = fixture.mountFileSystem(stack.loop, "mnt");
    // sync sends the data through the daemon while it still answers; pages left dirty would meet a
    // killed or stopped one.
    EXPECT_EQ(
        run("dd if=/dev/urandom of=" + stack.point + "/data bs=1M count=4 status=none && sync").exitCode, 0);
    return stack;
}

TEST_F(DriverDaemon, AKilledDaemonLeavesAStackThatCanBeCleanedUpAndRepaired) {
    MountedStack stack = mountStack(m_fixture, m_client);
    ASSERT_FALSE(stack.point.empty());
    m_client.close();
    // SIGKILL cannot be caught, so the daemon cleans up nothing: its FUSE mount stays behind with
    // the loop device and ext4 on top.
    m_fixture.signalDaemon(SIGKILL);
    m_fixture.waitDaemon();
    // I/O fails at once instead of hanging.
    auto io = run("dd if=/dev/zero of=" + stack.point + "/more bs=1M count=2 oflag=direct", 30);
    EXPECT_NE(io.exitCode, 0);
    // 128 + 9 = 137 is the code of a command ended by SIGKILL, here the sign that dd was still
    // waiting when its 30 seconds were over.
    EXPECT_NE(io.exitCode, 128 + SIGKILL) << "I/O hung on a dead daemon";
    // Cleanup with the ordinary tools: the file system, the loop device, the FUSE mount.
    EXPECT_TRUE(m_fixture.unmountFileSystem(stack.point, true));
    EXPECT_TRUE(m_fixture.detachLoop(stack.loop));
    EXPECT_EQ(run("fusermount3 -u " + m_fixture.runtimeDir() + "/volumes", 30).exitCode, 0);
    m_fixture.releaseAll();
    // A new daemon on the same runtime dir; fsck repairs what the crash left.
    ASSERT_TRUE(m_fixture.startDaemon()) << m_fixture.daemonLog();
    ASSERT_FALSE(m_client.open(m_fixture.socketPath()));
    std::uint32_t slot = mountContainer(
        m_client, 'S', mountRequest(0, control::BACKING_FILE, 32 * kMiB, stack.container, CIPHER_AES256));
    std::string loop = m_fixture.attachLoop(m_fixture.volumeFile(slot));
    // The exit code of fsck is a bit mask in which 4 means errors left uncorrected, so a value
    // below 4 leaves nothing unrepaired. The second run changes nothing and must find no errors.
    auto repair = run("fsck.ext4 -fy " + loop);
    EXPECT_LT(repair.exitCode, 4) << repair.output; // 0 clean, 1 repaired
    auto clean = run("fsck.ext4 -fn " + loop);
    EXPECT_EQ(clean.exitCode, 0) << clean.output;
}

// A reader of the whole loop device, started in the background.
pid_t startReader(const std::string& device) {
    // Direct reads go to the device each time, where cached pages could hide a daemon that does
    // not answer. The caller must reap the child with waitForExit.
    pid_t reader = ::fork();
    if (reader == 0) {
        ::execlp("dd", "dd", ("if=" + device).c_str(), "of=/dev/null", "bs=1M", "iflag=direct",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return reader;
}

// Waits up to `seconds` for the process to end and returns whether it did, with its exit
// status. Unless told to keep it, kills it then (which waits as long as it cannot die).
bool waitForExit(pid_t pid, int seconds, int& status, bool keepWaiting = false) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pid_t ended = 0;
    // waitpid with WNOHANG gives 0 while the child runs, its pid once it has been reaped, and -1
    // on an error.
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // With keepWaiting the child is neither killed nor reaped, so its pid stays valid for another
    // call. Otherwise it is killed and reaped here, but ended stays 0, so the result is still
    // false.
    if (ended == 0 && !keepWaiting) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    return ended == pid;
}

TEST_F(DriverDaemon, AStoppedDaemonIsReleasedByAbortingItsConnection) {
    MountedStack stack = mountStack(m_fixture, m_client);
    ASSERT_FALSE(stack.point.empty());
    // Unlike a killed daemon, a stopped one keeps its FUSE connection open, so requests wait
    // instead of failing.
    m_fixture.signalDaemon(SIGSTOP);
    pid_t reader = startReader(stack.loop);
    int status = 0;
    EXPECT_FALSE(waitForExit(reader, 1, status, true)) << "the reader should wait for the stopped daemon";
    // The volumes are released by force: the waiting reader fails instead of hanging.
    auto released = run(std::string(VX_KRNL_PATH) + " --release --runtime-dir " + m_fixture.runtimeDir(), 30);
    // The release is a separate run of the daemon's program, because the stopped process cannot
    // serve a request.
    EXPECT_EQ(released.exitCode, 0) << released.output;
    EXPECT_TRUE(waitForExit(reader, 20, status)) << "the reader stayed blocked";
    // dd must have ended by itself with an error. Had waitForExit killed it, WIFEXITED would be
    // false.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    EXPECT_TRUE(m_fixture.unmountFileSystem(stack.point, true));
    EXPECT_TRUE(m_fixture.detachLoop(stack.loop));
    m_fixture.releaseAll();
    m_client.close();
    // A stopped process does not act on an ordinary termination signal until it is continued.
    m_fixture.signalDaemon(SIGCONT);
    EXPECT_EQ(m_fixture.stopDaemon(), 0) << m_fixture.daemonLog();
}

// The kernel's FUSE request time limit, where the kernel has one, ends a stopped daemon's
// hold on its volumes by itself; the machine's own setting is left as it was.
// The machine's default FUSE request time limit, read while no Vaultex daemon is changing it.
std::string machineRequestTimeout() {
    return run("flock /run/lock/vaultex-fuse-request-timeout.lock cat "
               "/proc/sys/fs/fuse/default_request_timeout")
        .output;
}

TEST(DriverDaemonTimeLimit, AStoppedDaemonsRequestsTimeOut) {
    if (!std::filesystem::exists("/proc/sys/fs/fuse/default_request_timeout")) {
        GTEST_SKIP() << "this kernel has no FUSE request time limit";
    }
    std::string before = machineRequestTimeout();
    DaemonFixture fixture;
    // The value is hexadecimal: 0000000f is 15, the number of seconds expected in the log.
    ASSERT_TRUE(fixture.startDaemon("FuseRequestTimeout = dword:0000000f\n")) << fixture.daemonLog();
    EXPECT_NE(fixture.daemonLog().find("request time limit 15 s"), std::string::npos) << fixture.daemonLog();
    EXPECT_EQ(machineRequestTimeout(), before);
    DriverControlClient client;
    ASSERT_FALSE(client.open(fixture.socketPath()));
    MountedStack stack = mountStack(fixture, client);
    ASSERT_FALSE(stack.loop.empty());
    client.close();
    fixture.signalDaemon(SIGSTOP);
    pid_t reader = startReader(stack.loop);
    int status = 0;
    // The kernel checks every 15 s: a request is aborted between 15 and 30 s after it was sent.
    EXPECT_TRUE(waitForExit(reader, 60, status)) << "the request time limit did not end the wait";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    // This test has no fixture class and so no TearDown. It releases the layers itself, then
    // continues the daemon so that it can end.
    fixture.releaseAll();
    fixture.signalDaemon(SIGCONT);
    fixture.stopDaemon();
}

TEST_F(DriverDaemon, TerminationUnloadsAndRemovesTheSocketAndTheMount) {
    std::string path = m_fixture.makeFile("container.vxc", 8 * kMiB);
    (void)mountContainer(m_client, 'T',
                         mountRequest(0, control::BACKING_FILE, 8 * kMiB, path, CIPHER_AES256));
    // Finding the lock now proves that the probe works, which gives the check for its absence at
    // the end its meaning.
    EXPECT_TRUE(lockedByOther(path)) << "a read-write mount holds the container's lock";
    m_client.close();
    EXPECT_EQ(m_fixture.stopDaemon(), 0) << m_fixture.daemonLog();
    EXPECT_FALSE(std::filesystem::exists(m_fixture.socketPath()));
    EXPECT_NE(run("mountpoint -q " + m_fixture.runtimeDir() + "/volumes").exitCode, 0);
    EXPECT_FALSE(lockedByOther(path));
}

TEST_F(DriverDaemon, TerminationWithAnAttachedLoopDeviceEndsAndLeavesItDetachable) {
    std::string path = m_fixture.makeFile("container.vxc", 8 * kMiB);
    std::uint32_t slot =
        mountContainer(m_client, 'L', mountRequest(0, control::BACKING_FILE, 8 * kMiB, path, CIPHER_AES256));
    std::string loop = m_fixture.attachLoop(m_fixture.volumeFile(slot));
    ASSERT_FALSE(loop.empty());
    m_client.close();
    // The loop device still holds the volume file open, so the FUSE mount is busy when the signal
    // arrives. The daemon must end within 30 seconds all the same.
    m_fixture.signalDaemon(SIGTERM);
    EXPECT_EQ(m_fixture.waitDaemon(30), 0) << m_fixture.daemonLog();
    EXPECT_NE(run("dd if=" + loop + " of=/dev/null bs=4096 count=1 iflag=direct", 30).exitCode, 0);
    EXPECT_TRUE(m_fixture.detachLoop(loop));
    m_fixture.releaseAll();
    EXPECT_FALSE(lockedByOther(path));
}

} // namespace
} // namespace vx::testing
