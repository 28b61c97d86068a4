// Every disk belongs to the user who mounted it: three real users on private daemons —
// alice and bob in the group vaultex, carol outside it. bob's raw requests on alice's disk
// are refused through the driver and the service alike, with or without a control
// connection of his held open; alice and root are served; nobody holding a connection keeps
// another user waiting; her files are hers alone; and a driver that was killed leaves
// nothing behind that keeps her letter.
#include "channels/DriverControlClient.h"
#include "common/ControlRecords.h"
#include "common/ServiceRecords.h"
#include "libs/MountEngine/ServiceConnection.h"
#include "platform/system/VolumeTools.h"
#include "tests/integration/EngineFixture.h"
#include "tests/integration/TestUsers.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vx::testing {
namespace {

namespace fs = std::filesystem;
const std::string kPassword = "correct horse battery";

constexpr TestUser kAlice{"alice", true};
constexpr TestUser kBob{"bob", true};
constexpr TestUser kCarol{"carol", false};

// A child of `user` that holds a control connection open until it is killed: idle, or
// asking the driver's version every 0.2 s.
class HeldConnection {
public:
    HeldConnection(const std::string& user, bool busy) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            if (!becomeUser(user)) {
                ::_exit(120);
            }
            platform::DriverControlClient client;
            const char opened = client.open() ? 'n' : 'y';
            (void)::write(ready[1], &opened, 1);
            for (;;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                std::uint16_t major = 0;
                std::uint16_t minor = 0;
                if (busy) {
                    (void)client.getVersion(major, minor);
                }
            }
        }
        ::close(ready[1]);
        char opened = 'n';
        m_connected = ::read(ready[0], &opened, 1) == 1 && opened == 'y';
        ::close(ready[0]);
    }
    ~HeldConnection() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;
    [[nodiscard]] bool connected() const { return m_connected; }

private:
    int m_pid = -1;
    bool m_connected = false;
};

// The service's answer to one raw request, or -1 when it could not be sent.
int serviceAnswer(const std::optional<ServiceRequest>& request) {
    ServiceReply reply;
    if (!request || !engine::callService(*request, reply)) {
        return -1;
    }
    return static_cast<int>(reply.result);
}

class Ownership : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureUsers({kAlice, kBob, kCarol}); }

    void SetUp() override {
        ASSERT_TRUE(m_fx.start()) << m_fx.log();
        m_fx.applyEnvironment(); // for the raw requests of this process and its children
        // alice's own folder for her containers.
        m_home = m_fx.path("alice");
        fs::create_directories(m_home);
        passwd* alice = ::getpwnam(kAlice.name);
        ASSERT_NE(alice, nullptr);
        ASSERT_EQ(::chown(m_home.c_str(), alice->pw_uid, alice->pw_gid), 0);
        ASSERT_EQ(::chmod(m_home.c_str(), 0700), 0);
        m_aliceUid = alice->pw_uid;
    }
    void TearDown() override {
        if (HasFailure()) {
            std::fprintf(stderr, "%s\n", m_fx.log().c_str());
        }
    }

    // alice's container, made by her (ext4 by the service) and mounted at `letter`, with a
    // note written and synced; answers the slot.
    std::uint32_t aliceMounts(char letter, bool create = true) {
        if (create) {
            auto made = m_fx.cliAs(kAlice.name, "create " + container() + " --password-stdin --size 16",
                                   kPassword + "\n");
            EXPECT_EQ(made.exitCode, 0) << made.output;
        }
        auto mounted = m_fx.cliAs(
            kAlice.name, "mount " + container() + " --password-stdin --letter " + std::string(1, letter),
            kPassword + "\n");
        EXPECT_EQ(mounted.exitCode, 0) << mounted.output;
        if (create) {
            auto wrote = run(asUser(kAlice.name) + "sh -c " +
                             shellQuote("echo her words > " + note(letter) + " && sync " + note(letter)));
            EXPECT_EQ(wrote.exitCode, 0) << wrote.output;
        }
        platform::DriverControlClient root;
        control::VolumeQueryReply info;
        EXPECT_FALSE(root.open());
        EXPECT_TRUE(root.queryVolume(letter, info).ok());
        return info.slot;
    }
    std::string container() const { return m_home + "/box.vxc"; }
    std::string note(char letter) const { return m_fx.mountPoint(letter) + "/note"; }
    bool aliceDataIntact(char letter) const { return m_fx.readText(note(letter)) == "her words\n"; }

    EngineFixture m_fx;
    std::string m_home;
    uid_t m_aliceUid = 0;
};

TEST_F(Ownership, AnotherMembersRequestsAreRefusedAndTheOwnersAndRootsServed) {
    const std::uint32_t slot = aliceMounts('E');
    ASSERT_TRUE(aliceDataIntact('E'));
    const std::string volume = m_fx.path("run/volumes/VaultexVolume" + std::to_string(slot));

    // bob, with his one control connection closed before the service requests or held open.
    for (bool holding : {false, true}) {
        SCOPED_TRACE(holding ? "holding a control connection" : "no connection held");
        int refused = runAs(kBob.name, [&] {
            int faults = 0;
            platform::DriverControlClient driver;
            if (driver.open()) {
                return 100;
            }
            if (driver.unmountVolume(slot).status != STATUS_ACCESS_DENIED) {
                faults |= 1;
            }
            std::vector<std::uint8_t> output;
            if (driver.volumeRequest(slot, control::IOCTL_DISK_GET_LENGTH_INFO, {}, 8, output).status !=
                STATUS_ACCESS_DENIED) {
                faults |= 2;
            }
            control::VolumeQueryReply info;
            if (!driver.queryVolume('E', info).ok() || !info.path.empty() || info.dataSize == 0) {
                faults |= 4;
            }
            if (!holding) {
                driver.close();
            }
            if (serviceAnswer(encodeDismountVolume({"E:", 'E', true})) !=
                    static_cast<int>(ServiceResult::VolumeNotOpened) ||
                serviceAnswer(encodeFormatVolume({'E', "ext4", "BOB"})) !=
                    static_cast<int>(ServiceResult::FormatFailed) ||
                serviceAnswer(encodeManageShare({true, "bobshare", m_fx.mountPoint('E'), "", false})) !=
                    static_cast<int>(ServiceResult::ShareFailed) ||
                serviceAnswer(encodeAssignDriveLetter({volume, "VaultexControl", 'E', false})) !=
                    static_cast<int>(ServiceResult::LetterNotAssigned)) {
                faults |= 8;
            }
            return faults;
        });
        EXPECT_EQ(refused, 0);
        EXPECT_TRUE(aliceDataIntact('E'));
    }
    // The command line tells bob why; carol is not even let in.
    auto bobs = m_fx.cliAs(kBob.name, "unmount E --force");
    EXPECT_EQ(bobs.exitCode, 6) << bobs.output;
    EXPECT_NE(bobs.output.find("not yours"), std::string::npos) << bobs.output;
    auto carols = m_fx.cliAs(kCarol.name, "version");
    EXPECT_EQ(carols.exitCode, 6) << carols.output;
    EXPECT_NE(carols.output.find("not allowed"), std::string::npos) << carols.output;
    EXPECT_EQ(runAs(kCarol.name,
                    [] {
                        platform::DriverControlClient driver;
                        return driver.open() == std::errc::permission_denied ? 0 : 1;
                    }),
              0);
    EXPECT_TRUE(aliceDataIntact('E'));

    // alice, then root on her disk mounted again: each request is served.
    for (const std::string actor : {"alice", "root"}) {
        SCOPED_TRACE(actor);
        if (actor == "root") {
            ASSERT_EQ(aliceMounts('E', false), slot);
        }
        int served = runAs(actor, [&] {
            int faults = 0;
            const int ok = static_cast<int>(ServiceResult::Success);
            if (serviceAnswer(encodeAssignDriveLetter({volume, "VaultexControl", 'E', false})) != ok) {
                faults |= 1;
            }
            if (serviceAnswer(encodeManageShare({true, "vx" + actor, m_fx.mountPoint('E'), "", true})) !=
                    ok ||
                serviceAnswer(encodeManageShare({false, "vx" + actor, "", "", false})) != ok) {
                faults |= 2;
            }
            if (serviceAnswer(encodeFormatVolume({'E', "ext4", "FRESH"})) != ok) {
                faults |= 4;
            }
            if (serviceAnswer(encodeDismountVolume({"E:", 'E', false})) != ok) {
                faults |= 8;
            }
            platform::DriverControlClient driver;
            if (driver.open() || !driver.unmountVolume(slot).ok()) {
                faults |= 16;
            }
            return faults;
        });
        EXPECT_EQ(served, 0);
    }
}

// Unmounting all, as the desktop's inactivity check does, takes only the caller's own disks.
TEST_F(Ownership, UnmountingAllTakesOnlyTheCallersOwnDisks) {
    aliceMounts('E');
    const std::string bobs = m_fx.path("bob");
    fs::create_directories(bobs);
    passwd* bob = ::getpwnam(kBob.name);
    ASSERT_NE(bob, nullptr);
    ASSERT_EQ(::chown(bobs.c_str(), bob->pw_uid, bob->pw_gid), 0);
    auto made =
        m_fx.cliAs(kBob.name, "create " + bobs + "/his.vxc --password-stdin --size 16 --letter F --mount",
                   kPassword + "\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_TRUE(fs::exists(m_fx.mountPoint('F')));

    auto all = m_fx.cliAs(kBob.name, "unmount --all");
    EXPECT_EQ(all.exitCode, 0) << all.output;
    EXPECT_FALSE(fs::exists(m_fx.mountPoint('F')));
    EXPECT_TRUE(aliceDataIntact('E'));
}

TEST_F(Ownership, AConnectionHeldByAnotherMemberDelaysNobody) {
    auto made =
        m_fx.cliAs(kAlice.name, "create " + container() + " --password-stdin --size 16", kPassword + "\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    using Clock = std::chrono::steady_clock;
    const auto timed = [&](const std::string& arguments, const std::string& input = {}) {
        const auto start = Clock::now();
        auto result = m_fx.cliAs(kAlice.name, arguments, input);
        EXPECT_EQ(result.exitCode, 0) << arguments << ": " << result.output;
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    const std::string mount = "mount " + container() + " --password-stdin --letter G";
    const auto alone = timed(mount, kPassword + "\n");
    ASSERT_EQ(m_fx.cliAs(kAlice.name, "unmount G").exitCode, 0);
    for (bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        HeldConnection bob(kBob.name, busy);
        ASSERT_TRUE(bob.connected());
        EXPECT_LT(timed("list"), 1000);
        EXPECT_LT(timed(mount, kPassword + "\n"), alone + 1000);
        EXPECT_LT(timed("unmount G"), 1000);
    }
}

TEST_F(Ownership, AMountedDiskIsPrivateToItsOwner) {
    aliceMounts('E');
    struct stat info {};
    ASSERT_EQ(::stat(container().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(m_fx.mountPoint('E').c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, m_aliceUid);
    const std::string list = "ls " + m_fx.mountPoint('E');
    EXPECT_EQ(run(asUser(kAlice.name) + list).exitCode, 0);
    for (const TestUser& other : {kBob, kCarol}) {
        std::string name = other.name;
        auto seen = run(asUser(name) + list);
        EXPECT_NE(seen.exitCode, 0) << name << ": " << seen.output;
    }
}

TEST_F(Ownership, AfterAKilledDriverTheSameLetterMountsAgain) {
    const std::uint32_t slot = aliceMounts('E');
    const std::string link = m_fx.path("run/letters/E");
    std::error_code error;
    const std::string deadLoop = fs::read_symlink(link, error).string();
    ASSERT_FALSE(error);
    m_fx.killDriver();
    ASSERT_TRUE(m_fx.startDriver()) << m_fx.log();
    // The service sees the driver come back and clears what its volumes left.
    for (int i = 0; i < 100 && fs::symlink_status(link, error).type() != fs::file_type::not_found; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(fs::symlink_status(link, error).type(), fs::file_type::not_found);
    EXPECT_FALSE(platform::mountAt(m_fx.mountPoint('E')));
    EXPECT_FALSE(platform::loopBacking(deadLoop)) << "the dead volume's loop device was detached";

    // alice is told once that her disk was lost; bob is not told at all.
    EXPECT_EQ(m_fx.cliAs(kBob.name, "list").output.find("was lost"), std::string::npos);
    auto first = m_fx.cliAs(kAlice.name, "list");
    EXPECT_NE(first.output.find("Disk E: was lost"), std::string::npos) << first.output;
    EXPECT_EQ(m_fx.cliAs(kAlice.name, "list").output.find("was lost"), std::string::npos);

    // The same letter mounts again, with her synced note there.
    EXPECT_EQ(aliceMounts('E', false), slot);
    EXPECT_TRUE(aliceDataIntact('E'));
}

} // namespace
} // namespace vx::testing
