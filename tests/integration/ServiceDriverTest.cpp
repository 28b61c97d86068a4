// The helper service with the real driver daemon: a container mounted through the control
// device gets its letter, file system, share and dismount through the service's channel.
#include "channels/DriverControlClient.h"
#include "channels/SharedChannel.h"
#include "common/ControlRecords.h"
#include "common/ServiceRecords.h"
#include "platform/system/LocalSocket.h"
#include "platform/system/ProcessRunner.h"
#include "platform/system/ServiceManager.h"
#include "platform/system/SharedObjects.h"
#include "platform/system/VolumeTools.h"
#include "service/DriverLink.h"
#include "service/ServiceHost.h"
#include "service/ServicePaths.h"
#include "tests/integration/DaemonFixture.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vx;
namespace fs = std::filesystem;

namespace {

// 64 MiB, or 67,108,864 bytes; the container file and the volume have the same size.
constexpr std::uint64_t kVolumeSize = 64u << 20;

// The engine's side of the two channels.
class Engine {
public:
    bool openCallback() { return m_callback.openOwner(); }
    // Sends one request and gathers the replies up to the final one. An empty list means that the
    // request could not be encoded or sent, or that nothing came back; a list without a final
    // record at its end means that the service stopped answering midway.
    std::vector<ServiceReply> ask(const std::optional<ServiceRequest>& request) {
        std::vector<ServiceReply> records;
        if (!request || !m_request.connect()) {
            return records;
        }
        bool sent = m_request.send(request->data(), request->size(), 5000);
        // The lock is given back whether or not the send worked, and before the wait for replies,
        // so a slow operation does not keep other callers from the request channel.
        m_request.releaseLock();
        if (!sent) {
            return records;
        }
        // A receive that brings nothing uses up one of the 600 rounds but does not end the wait,
        // since formatting may be quiet for a while between two records.
        for (int i = 0; i < 600; ++i) {
            std::array<std::uint8_t, kServiceReplySize> bytes{};
            if (m_callback.receive(bytes.data(), bytes.size(), 100)) {
                records.push_back(decodeReply(bytes));
                if (records.back().isFinal()) {
                    break;
                }
            }
        }
        return records;
    }
    ServiceResult result(const std::optional<ServiceRequest>& request) {
        // 999 stands for a missing or unfinished answer, so a silent service fails the comparison
        // in the test instead of looking like some result it never sent.
        auto records = ask(request);
        return records.empty() || !records.back().isFinal() ? static_cast<ServiceResult>(999)
                                                            : records.back().result;
    }

private:
    service::SharedChannel m_request{service::kRequestChannelName, service::kChannelSize};
    service::SharedChannel m_callback{service::kCallbackChannelName, service::kChannelSize};
};

class ServiceDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the driver runs first, the environment is set next, the volume is
        // mounted directly through the driver, and the service's host starts last, when the
        // control device is free again.
        ASSERT_TRUE(krnl.startDaemon()) << krnl.daemonLog();
        // The process id in the prefix keeps two test runs on one machine from sharing channels.
        std::string tag = "vxsd" + std::to_string(::getpid()) + "_";
        ::setenv("VAULTEX_RUNTIME_DIR", krnl.runtimeDir().c_str(), 1);
        ::setenv("VAULTEX_MOUNT_ROOT", (krnl.base() + "/media").c_str(), 1);
        ::setenv("VAULTEX_CHANNEL_PREFIX", tag.c_str(), 1);
        ::setenv("VAULTEX_USER_RUNTIME_ROOT", (krnl.base() + "/run-user").c_str(), 1);
        samba = krnl.base() + "/samba";
        // Samba accepts a folder for user shares only if it is sticky and closed to others, hence
        // the mode 01770 set on it.
        fs::create_directories(samba + "/usershares");
        ::chmod((samba + "/usershares").c_str(), 01770);
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before anything reads it.
        std::ofstream(samba + "/smb.conf") << "[global]\nusershare path = " << samba << "/usershares\n"
                                           << "usershare max shares = 10\nusershare owner only = no\n";
        ::setenv("VAULTEX_SAMBA_CONF", (samba + "/smb.conf").c_str(), 1);

        // A plain container mounted as K, by root, through the control device.
        container = krnl.makeFile("container.vxc", kVolumeSize);
        platform::DriverControlClient client;
        ASSERT_FALSE(client.open(krnl.socketPath()));
        // The driver fills in both the slot, from which the tests derive the volume's file name,
        // and newDevice, which they pass on to the service.
        ASSERT_TRUE(client.allocateVolume('K', slot, newDevice).ok());
        control::MountVolumeRequest mount;
        mount.slot = slot;
        // The whole file serves as the volume and no cipher is used, so no password is involved
        // and what the tests write lands in the container as it is.
        mount.kind = control::BACKING_FILE;
        mount.dataSize = kVolumeSize;
        mount.path = container;
        mount.cipherId = CIPHER_NONE;
        ASSERT_TRUE(client.mountVolume(mount).ok());
        client.close(); // the control device is exclusive: the service needs it next

        manager = platform::makePlainServiceManager(krnl.base() + "/units", krnl.base() + "/state");
        host = std::make_unique<service::ServiceHost>(service::DriverSettings{}, *manager, *driver);
        // The channels must exist before the thread starts and before a test's Engine tries to
        // connect to them.
        ASSERT_TRUE(host->prepareChannels());
        // The service runs inside the test process. The flag is looked at only between two calls
        // of serveOne, so TearDown can finish only because serveOne also returns when no request
        // has come.
        serving = std::thread([this] {
            while (!stopping.load()) {
                host->serveOne();
            }
        });
    }

    // Takes the layers down from the top: first the serving thread, so that nothing is mounted
    // again, then file systems, then loop devices, then the driver's volume. Each layer holds the
    // one below it open, so the reverse order would meet busy devices. It also runs after a failed
    // SetUp, which is why the thread is checked before the join.
    void TearDown() override {
        stopping.store(true);
        if (serving.joinable()) {
            serving.join();
        }
        for (const auto& entry : platform::mountTable()) {
            // The slash after media limits this to mounts inside the fixture's own folder; other
            // mounts on the machine are left alone.
            if (entry.mountPoint.rfind(krnl.base() + "/media/", 0) == 0) {
                (void)platform::unmount(entry.mountPoint, true);
            }
        }
        for (const auto& loop : platform::loopsFor(krnl.volumeFile(slot))) {
            (void)platform::detachLoop(loop);
        }
        for (const auto& loop : extraLoops) {
            (void)platform::detachLoop(loop);
        }
        platform::DriverControlClient client;
        if (!client.open(krnl.socketPath())) {
            (void)client.unmountVolume(slot);
        }
        service::SharedChannel::removeObjects(service::kRequestChannelName);
        service::SharedChannel::removeObjects(service::kCallbackChannelName);
        for (const char* name : {"VAULTEX_RUNTIME_DIR", "VAULTEX_MOUNT_ROOT", "VAULTEX_CHANNEL_PREFIX",
                                 "VAULTEX_USER_RUNTIME_ROOT", "VAULTEX_SAMBA_CONF"}) {
            ::unsetenv(name);
        }
    }

    std::string mountPoint(char letter) const { return krnl.base() + "/media/" + std::string(1, letter); }

    vx::testing::DaemonFixture krnl;
    // Members are destroyed in reverse order. The host is built on the manager and the driver
    // link, so it is declared after them and goes before them.
    std::unique_ptr<service::DriverLink> driver = service::makeDriverLink();
    std::unique_ptr<platform::ServiceManager> manager;
    std::unique_ptr<service::ServiceHost> host;
    std::atomic<bool> stopping{false};
    std::thread serving;
    std::string samba;
    std::string container;
    std::uint32_t slot = 99;
    bool newDevice = false;
    // Loop devices a test attaches itself, which the search by volume file would not find;
    // TearDown detaches them even if the test stops early.
    std::vector<std::string> extraLoops;
};

} // namespace

TEST_F(ServiceDriverTest, VolumeIsLetteredFormattedSharedAndDismounted) {
    Engine engine;
    ASSERT_TRUE(engine.openCallback());
    EXPECT_TRUE(newDevice);

    // Letter K: the service attaches a loop device, the driver learns its name.
    ASSERT_EQ(
        engine.result(encodeAssignDriveLetter({krnl.volumeFile(slot), "VaultexControl", 'K', newDevice})),
        ServiceResult::FileSystemNotMounted); // given, raw: nothing is formatted yet
    // Exactly one loop device: none would mean that the letter has no device, and two that the
    // service attached the file twice.
    auto loops = platform::loopsFor(krnl.volumeFile(slot));
    ASSERT_EQ(loops.size(), 1u);
    // The letter is a link in the runtime folder whose target is the loop device, and the driver
    // must report that same device below.
    EXPECT_EQ(fs::read_symlink(krnl.runtimeDir() + "/letters/K").string(), loops[0]);
    EXPECT_TRUE(fs::is_directory(mountPoint('K')));
    {
        // The block ends the client's life before the next request, because the service needs the
        // exclusive control device for itself.
        platform::DriverControlClient client;
        ASSERT_FALSE(client.open(krnl.socketPath()));
        control::VolumeQueryReply query;
        ASSERT_TRUE(client.queryVolume('K', query).ok());
        EXPECT_EQ(std::string(query.linkName.begin(), query.linkName.end()), loops[0]);
    }

    // Format ext4 with a label: progress, then the label reads back and K is mounted.
    auto records = engine.ask(encodeFormatVolume({'K', "ext4", "VaultexK"}));
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records.front(), (ServiceReply{ServiceResult::Success, 0}));
    EXPECT_EQ(records[records.size() - 2], (ServiceReply{ServiceResult::Success, 100}));
    EXPECT_EQ(records.back(), (ServiceReply{ServiceResult::Success, -1}));
    // With -p, blkid reads the device itself and not its cache, so the label is the one that was
    // really written.
    EXPECT_EQ(platform::runProgram("/usr/sbin/blkid", {"-p", "-s", "LABEL", "-o", "value", loops[0]}).output,
              "VaultexK\n");
    auto mounted = platform::mountAt(mountPoint('K'));
    ASSERT_TRUE(mounted);
    EXPECT_EQ(mounted->source, loops[0]);
    // This stream also closes at the end of the statement; left open, it would keep K busy in the
    // dismount steps further down.
    std::ofstream(mountPoint('K') + "/note.txt") << "kept in the container\n";

    // A Samba user share of the volume, read back and deleted.
    std::string share = "vxsd" + std::to_string(::getpid());
    // The first field chooses the action: true creates the share, false deletes it, and for
    // deleting only the name is filled in.
    ASSERT_EQ(engine.result(encodeManageShare({true, share, mountPoint('K'), "Vaultex K", false})),
              ServiceResult::Success);
    auto info = platform::userShareInfo(share, samba + "/smb.conf");
    ASSERT_TRUE(info);
    // The path is compared in canonical form, because the base folder may itself be reached
    // through a link.
    EXPECT_EQ(info->path, fs::canonical(mountPoint('K')).string());
    // S-1-1-0 is the well-known id of Everyone. Samba may print the id or the name, so either one
    // with full access (F) passes.
    EXPECT_TRUE(info->acl.find("S-1-1-0:F") != std::string::npos ||
                info->acl.find("Everyone:F") != std::string::npos);
    ASSERT_EQ(engine.result(encodeManageShare({false, share, "", "", false})), ServiceResult::Success);
    EXPECT_FALSE(platform::userShareInfo(share, samba + "/smb.conf"));

    // A device that is not a Vaultex volume is refused and left alone.
    std::string other = krnl.makeFile("other.img", 16u << 20);
    std::error_code error;
    // The test attaches this device behind the service's back, so it is a real loop device that
    // holds a file the driver knows nothing of.
    auto foreign = platform::attachLoop(other, error);
    ASSERT_TRUE(foreign);
    extraLoops.push_back(*foreign);
    // The request names the letter K, which is valid, and asks for force, yet the device decides:
    // it must be refused. The backing file that is still there afterwards shows that the loop was
    // not detached.
    EXPECT_EQ(engine.result(encodeDismountVolume({*foreign, 'K', true})), ServiceResult::VolumeNotOpened);
    EXPECT_FALSE(platform::loopBackingFile(*foreign).empty());

    // A file open on K: not locked (3), the letter stays; forcibly: dismounted (0).
    int fd = ::open((mountPoint('K') + "/note.txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(engine.result(encodeDismountVolume({"\\\\.\\K:", 'K', false})), ServiceResult::VolumeNotLocked);
    EXPECT_TRUE(platform::mountAt(mountPoint('K')));
    EXPECT_EQ(engine.result(encodeDismountVolume({"\\\\.\\K:", 'K', true})), ServiceResult::Success);
    ::close(fd);
    EXPECT_FALSE(platform::mountAt(mountPoint('K')));
    EXPECT_FALSE(fs::exists(krnl.runtimeDir() + "/letters/K"));

    // Lettered again: the data written before is there.
    for (int i = 0; i < 50 && !platform::loopsFor(krnl.volumeFile(slot)).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the lazy detach finishes
    }
    // The last field is now false, as the volume has been formatted, and the answer is Success
    // where the raw volume gave FileSystemNotMounted.
    ASSERT_EQ(engine.result(encodeAssignDriveLetter({krnl.volumeFile(slot), "VaultexControl", 'K', false})),
              ServiceResult::Success);
    std::ifstream note(mountPoint('K') + "/note.txt");
    std::string line;
    std::getline(note, line);
    EXPECT_EQ(line, "kept in the container");
}

TEST_F(ServiceDriverTest, AMemberCannotActOnAVolumeSomeoneElseMounted) {
    auto group = platform::vaultexGroupId();
    ASSERT_TRUE(group);
    // The volume was mounted by root; a member of vaultex running as another user asks.
    pid_t child = ::fork();
    if (child == 0) {
        gid_t groups[] = {*group};
        // The user id is changed last, since after it the process may no longer change its groups.
        // The id 4321 needs no account: membership comes from the group list alone.
        if (::setgroups(1, groups) != 0 || ::setgid(4321) != 0 || ::setuid(4321) != 0) {
            ::_exit(90);
        }
        // The channels are opened after the change of user, so the request comes from a process
        // that is a member but not the one who mounted the volume.
        Engine member;
        if (!member.openCallback()) {
            ::_exit(91);
        }
        // _exit leaves at once, so the child runs neither TearDown nor the fixture's destructors
        // on things the parent still uses. An exit code holds 8 bits: a missing answer, 999, would
        // arrive as 231.
        auto result =
            member.result(encodeAssignDriveLetter({krnl.volumeFile(slot), "VaultexControl", 'K', true}));
        ::_exit(static_cast<int>(result) & 0xFF);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ServiceResult::LetterNotAssigned));
    // The refusal must come before any work is done, so no loop device may have been attached.
    EXPECT_TRUE(platform::loopsFor(krnl.volumeFile(slot)).empty());
}

// The installed layout for real: VaultexSrv64 with the daemon as drv/vx64 beside it, no
// daemon running. The service creates and starts the driver's service itself (plain form),
// serves requests, and on SIGTERM tells the desktop program to quit and ends.
TEST(ServiceProgram, StartsTheDriverServesAndStopsOnTerm) {
    vx::testing::DaemonFixture krnl; // only for its private folders and clean-up
    std::string package = krnl.base() + "/pkg";
    fs::create_directories(package + "/drv");
    fs::copy_file(VX_SERVICE_PATH, package + "/" + fs::path(VX_SERVICE_PATH).filename().string());
    // The name follows the pointer size of this build: vx64 where a pointer has 8 bytes, vx32
    // otherwise. The unit file is checked against the same choice below.
    fs::copy_file(VX_KRNL_PATH, package + "/drv/" + (sizeof(void*) == 8 ? "vx64" : "vx32"));
    std::ofstream(krnl.base() + "/VaultexKrnl.conf") << "[Options]\n";
    fs::create_directories(krnl.base() + "/units");
    std::string tag = "vxsp" + std::to_string(::getpid()) + "_";
    // The list is set before the fork, so the service inherits it, and the driver it starts takes
    // its folders from there too. The same list is used at the end to clear the variables again.
    const std::pair<const char*, std::string> environment[] = {
        {"VAULTEX_RUNTIME_DIR", krnl.runtimeDir()},
        {"VAULTEX_MOUNT_ROOT", krnl.base() + "/media"},
        {"VAULTEX_CHANNEL_PREFIX", tag},
        {"VAULTEX_USER_RUNTIME_ROOT", krnl.base() + "/run-user"},
        {"VAULTEX_SERVICE_MANAGER", "plain"},
        {"VAULTEX_UNIT_DIR", krnl.base() + "/units"},
        {"VAULTEX_KRNL_CONFIG", krnl.base() + "/VaultexKrnl.conf"}};
    for (const auto& [name, value] : environment) {
        ::setenv(name, value.c_str(), 1);
    }
    // The folder is named after the user id the test runs under, and the listener must be in place
    // before the service stops, or its notice would find nobody.
    const std::string desktopFolder = krnl.base() + "/run-user/" + std::to_string(::geteuid()) + "/vaultex";
    fs::create_directories(desktopFolder);
    platform::LocalListener desktop;
    ASSERT_FALSE(desktop.listenPath(desktopFolder + "/ Vaultex 2.02"));

    std::string program = package + "/" + fs::path(VX_SERVICE_PATH).filename().string();
    // The child becomes the service program; exit code 127 would tell that it could not be started
    // at all.
    pid_t service = ::fork();
    if (service == 0) {
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The driver comes up under the service's hand.
    bool driverUp = false;
    // Tries for up to 20 seconds (200 times 100 ms). Each round makes a new client and drops it at
    // the end, so even the successful one does not keep the exclusive control device from the
    // service.
    for (int i = 0; i < 200 && !driverUp; ++i) {
        platform::DriverControlClient client;
        driverUp = !client.open(krnl.socketPath());
        if (!driverUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_TRUE(driverUp);
    std::string unit = krnl.base() + "/units/VaultexKrnl.service";
    // The unit file is the service's own work, and its start command must point at the daemon
    // inside the package.
    std::ifstream unitFile(unit);
    std::ostringstream unitText;
    unitText << unitFile.rdbuf();
    EXPECT_EQ(platform::execStartOf(unitText.str()),
              package + "/drv/" + (sizeof(void*) == 8 ? "vx64" : "vx32"));

    Engine engine;
    ASSERT_TRUE(engine.openCallback());
    // All bytes are zero but the first, which holds 7, a request the service does not know. The
    // single record shows that it answers at once with a final reply and goes on running.
    ServiceRequest unknown{};
    unknown[0] = 7;
    auto records = engine.ask(unknown);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (ServiceReply{ServiceResult::UnknownRequest, -1}));

    ::kill(service, SIGTERM);
    std::array<std::uint8_t, 12> notice{};
    unsigned sender = 1;
    EXPECT_FALSE(desktop.acceptAndRead(notice, 5000, sender));
    // The notice is three 32-bit numbers, lowest byte first: 0xD9 + 0x27 * 256 = 217 + 9984 =
    // 10201, followed by two zeros.
    EXPECT_EQ(notice,
              (std::array<std::uint8_t, 12>{0xD9, 0x27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})); // 10201, 0, 0
    int status = 0;
    ::waitpid(service, &status, 0);
    // WIFEXITED tells an orderly end from death by the signal: without a handler for SIGTERM the
    // process would be killed by it and fail here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The driver stays when the service stops; stop it and wait for it to end.
    auto manager = platform::ServiceManager::forThisMachine();
    // The process id is read while the driver still runs, before the stop, because it is needed
    // afterwards to see the process go.
    std::ifstream pidFile(krnl.runtimeDir() + "/services/VaultexKrnl.pid");
    long driverPid = 0;
    pidFile >> driverPid;
    EXPECT_TRUE(manager->isRunning("VaultexKrnl"));
    EXPECT_FALSE(manager->stop("VaultexKrnl"));
    // The driver was started by the service and is no child of this test, so waitpid can't be used
    // and /proc is watched instead, for up to 10 seconds. If no id could be read, driverPid is 0
    // and the loop is skipped.
    for (int i = 0; i < 100 && driverPid > 0 && fs::exists("/proc/" + std::to_string(driverPid)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(manager->isRunning("VaultexKrnl"));
    service::SharedChannel::removeObjects(service::kRequestChannelName);
    service::SharedChannel::removeObjects(service::kCallbackChannelName);
    // Variables belong to the whole process, so they are cleared for the tests that run after this
    // one.
    for (const auto& [name, value] : environment) {
        ::unsetenv(name);
    }
}
