// What one member of the group vaultex can do to another through the shared daemons, probed
// as real users on private daemons: amy and ben in the group, cy outside it. Shares are made,
// replaced and deleted only for the user they were made for and go with their disk; a
// member holds a bounded number of slots and amount of RAM-disk memory; the service's
// channel objects are root's from the start and a held lock stalls nobody for long; what a
// member sends cannot forge the service's log or fill it.
#include "app/external/MountEngine.h"
#include "channels/DriverControlClient.h"
#include "channels/SharedChannel.h"
#include "common/ControlRecords.h"
#include "common/ServiceRecords.h"
#include "libs/MountEngine/ServiceConnection.h"
#include "platform/system/SharedObjects.h"
#include "platform/system/VolumeTools.h"
#include "tests/integration/EngineFixture.h"
#include "tests/integration/TestUsers.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vx::testing {
namespace {

namespace fs = std::filesystem;
const std::string kPassword = "correct horse battery";
constexpr TestUser kAmy{"vxb_amy", true};
constexpr TestUser kBen{"vxb_ben", true};
constexpr TestUser kCy{"vxb_cy", false};

// The service's answer to one raw request, or -1 (the engine's error in `error`).
int serviceAnswer(const std::optional<ServiceRequest>& request, std::uint32_t* error = nullptr) {
    ServiceReply reply;
    // A request that could not be encoded arrives as an empty optional and must be caught before
    // it is dereferenced. It gives -1 just like a failed call, so tests that care about the reason
    // also compare `error`.
    if (!request || !engine::callService(*request, reply)) {
        if (error != nullptr) {
            *error = engine::getLastError();
        }
        return -1;
    }
    return static_cast<int>(reply.result);
}

// The driver's status for a RAM volume of `bytes` allocated and mounted through the raw
// control socket.
NtStatus mountRam(platform::DriverControlClient& driver, std::uint64_t bytes) {
    std::uint32_t slot = 0;
    bool newDevice = false;
    auto allocated = driver.allocateVolume('R', slot, newDevice);
    if (!allocated.ok()) {
        // A failure of the socket itself becomes STATUS_UNSUCCESSFUL, so that a broken connection
        // is not mistaken for the quota or memory refusal a test waits for. A refusal by the
        // driver is passed on unchanged, from this step or from the mount below.
        return allocated.transport ? STATUS_UNSUCCESSFUL : allocated.status;
    }
    control::MountVolumeRequest request;
    request.slot = slot;
    request.kind = control::BACKING_RAM;
    request.dataSize = bytes;
    request.cipherId = CIPHER_NONE;
    auto mounted = driver.mountVolume(request);
    return mounted.transport ? STATUS_UNSUCCESSFUL : mounted.status;
}

// A child of `user` that runs `hold` and then keeps whatever it made until it is killed.
class Holder {
public:
    // The constructor returns when the child has reported through the pipe, so the test can rely
    // on the thing being held from then on. If the child dies before it writes, the parent's read
    // meets the end of the pipe, because the parent has closed its own write end, and holding()
    // stays false. It is also false when no pipe could be made, so tests must check it.
    Holder(const std::string& user, const std::function<bool()>& hold) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            // The user is changed first, so that whatever `hold` makes belongs to that user and
            // not to the test's own.
            const char held = becomeUser(user) && hold() ? 'y' : 'n';
            (void)::write(ready[1], &held, 1);
            // pause() returns after a handled signal, hence the loop. The child must not leave
            // this constructor, or it would go on running the test as a second copy.
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        char held = 'n';
        m_holding = ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~Holder() { release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    [[nodiscard]] bool holding() const { return m_holding; }
    // SIGKILL gives the child no chance to let go in an orderly way, as with a client that
    // crashes. After the wait the process is gone, and -1 makes the destructor's later call do
    // nothing.
    void release() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    int m_pid = -1;
    bool m_holding = false;
};

// GoogleTest builds a new object for each test, so each one has its own daemons and folder, while
// the users are made once for the suite. Tests call start() themselves because the driver options
// have to be known before the daemons run. Changing users and giving folders away needs root.
class MemberBounds : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureUsers({kAmy, kBen, kCy}); }

    void start(const std::string& driverOptions = {}) {
        m_fx.setDriverOptions(driverOptions);
        ASSERT_TRUE(m_fx.start()) << m_fx.log();
        m_fx.applyEnvironment(); // for the raw requests of this process's children
        for (const TestUser& user : {kAmy, kBen}) {
            const std::string home = m_fx.path(user.name);
            fs::create_directories(home);
            passwd* entry = ::getpwnam(user.name);
            ASSERT_NE(entry, nullptr);
            // The test process made the folder, so it is handed to the user before mode 0700 shuts
            // the other members out.
            ASSERT_EQ(::chown(home.c_str(), entry->pw_uid, entry->pw_gid), 0);
            ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
        }
    }
    void TearDown() override {
        // m_fx is destroyed after TearDown, and its logs go with its folder, so this is the last
        // chance to print them.
        if (HasFailure()) {
            std::fprintf(stderr, "%s\n", m_fx.log().c_str());
        }
    }

    // A container of `user`'s (ext4 by the service) mounted at `letter`.
    void mountDisk(const TestUser& user, char letter) {
        const std::string box = m_fx.path(std::string(user.name) + "/box.vxc");
        auto made = m_fx.cliAs(user.name, "create " + box + " --password-stdin --size 16 --no-fill",
                               kPassword + "\n");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        auto mounted =
            m_fx.cliAs(user.name, "mount " + box + " --password-stdin --letter " + std::string(1, letter),
                       kPassword + "\n");
        ASSERT_EQ(mounted.exitCode, 0) << mounted.output;
    }
    int shareAs(const TestUser& user, const ManageShareArgs& args) {
        return runAs(user.name, [&] { return serviceAnswer(encodeManageShare(args)); });
    }
    [[nodiscard]] std::optional<platform::UserShare> share(const std::string& name) const {
        return platform::userShareInfo(name, m_fx.path("smb.conf"));
    }
    // The POSIX names of the ten channel objects, as files below /dev/shm.
    [[nodiscard]] std::vector<std::string> channelFiles() const {
        // Two channels with three shared memory names and two semaphores each make ten. An object
        // name begins with a slash, and glibc keeps semaphores under a "sem." prefix: "/abc" is
        // the file /dev/shm/abc as memory but /dev/shm/sem.abc as a semaphore, which is why
        // substr(1) drops the slash.
        std::vector<std::string> files;
        for (const char* base : {"VaultexSvcRequest", "VaultexSvcCallback"}) {
            service::SharedChannel names(base, 0);
            files.push_back("/dev/shm" + service::SharedChannel::objectName(names.mappingName()));
            files.push_back("/dev/shm" + service::SharedChannel::objectName(names.lockMutexName()));
            files.push_back("/dev/shm" + service::SharedChannel::objectName(names.serverMutexName()));
            for (const std::string& event : {names.clientSentEventName(), names.serverAcceptEventName()}) {
                files.push_back("/dev/shm/sem." + service::SharedChannel::objectName(event).substr(1));
            }
        }
        return files;
    }

    EngineFixture m_fx;
};

const int kOk = static_cast<int>(ServiceResult::Success);
const int kShareFailed = static_cast<int>(ServiceResult::ShareFailed);

// Amy offers the root of her own mounted disk, which the service would accept under a free name,
// so a refusal here is about who owns the share name. After each attempt both existing shares must
// still point where they did.
TEST_F(MemberBounds, AShareIsReplacedOrDeletedOnlyForTheUserItWasMadeFor) {
    start();
    mountDisk(kAmy, 'E');
    mountDisk(kBen, 'F');
    const std::string hers = m_fx.mountPoint('E');
    const std::string his = m_fx.mountPoint('F');
    ASSERT_EQ(shareAs(kBen, {true, "vxb_benshare", his, "ben's", false}), kOk);
    // A share of root's that Vaultex did not make.
    fs::create_directories(m_fx.path("rootdir"));
    // Made with Samba's own tool, past the service, so the service has no part in it. S-1-1-0 is
    // the well-known SID for everyone, and R grants reading.
    auto made = run("net -s " + m_fx.path("smb.conf") + " usershare add vxb_rootshare " +
                    m_fx.path("rootdir") + " root S-1-1-0:R guest_ok=n");
    ASSERT_EQ(made.exitCode, 0) << made.output;

    struct Case {
        const char* what;
        ManageShareArgs args;
    };
    // Samba share names ignore case, so VXB_BENSHARE means ben's share too, and a plain comparison
    // of the spelling would let amy replace it.
    const Case attempts[] = {
        {"amy adds ben's share name", {true, "vxb_benshare", hers, "", false}},
        {"amy adds it in capitals", {true, "VXB_BENSHARE", hers, "", false}},
        {"amy adds root's share name", {true, "vxb_rootshare", hers, "", false}},
        {"amy deletes ben's share", {false, "vxb_benshare", "", "", false}},
        {"amy deletes root's share", {false, "vxb_rootshare", "", "", false}},
    };
    for (const Case& attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        EXPECT_EQ(shareAs(kAmy, attempt.args), kShareFailed);
        // The share must exist before the next line may dereference it, so this one is an ASSERT.
        ASSERT_TRUE(share("vxb_benshare"));
        EXPECT_EQ(share("vxb_benshare")->path, his);
        ASSERT_TRUE(share("vxb_rootshare"));
        EXPECT_EQ(share("vxb_rootshare")->path, m_fx.path("rootdir"));
    }
    // Even root does not rewrite a share Vaultex did not make; ben replaces his own.
    EXPECT_EQ(runAs("root",
                    [&] {
                        return serviceAnswer(encodeManageShare({true, "vxb_rootshare", his, "", false}));
                    }),
              kShareFailed);
    // The changed comment is what shows that the share was really rewritten and not just left
    // alone with a success answer.
    EXPECT_EQ(shareAs(kBen, {true, "vxb_benshare", his, "read only now", true}), kOk);
    ASSERT_TRUE(share("vxb_benshare"));
    EXPECT_EQ(share("vxb_benshare")->comment, "read only now");
    EXPECT_EQ(shareAs(kBen, {false, "vxb_benshare", "", "", false}), kOk);
    EXPECT_FALSE(share("vxb_benshare"));
}

// The service must share the mount point itself, whatever path leads there. A link is accepted
// when it ends at the disk's root, but the stored share path has to be the mount point: a link
// stays in amy's hands and could be turned elsewhere later.
TEST_F(MemberBounds, OnlyADisksRootIsSharedAndItsSharesGoWithIt) {
    start();
    mountDisk(kAmy, 'E');
    const std::string root = m_fx.mountPoint('E');
    ASSERT_EQ(run(asUser(kAmy.name) + "mkdir " + root + "/sub").exitCode, 0);
    const std::string link = m_fx.path(std::string(kAmy.name) + "/disk");
    ASSERT_EQ(run(asUser(kAmy.name) + "ln -s " + root + " " + link).exitCode, 0);
    struct Case {
        const char* what;
        std::string name;
        std::string path;
        int expected;
    };
    const Case cases[] = {
        {"a folder inside the disk (could become a link to /etc)", "vxb_sub", root + "/sub", kShareFailed},
        {"the disk's root", "vxb_root", root, kOk},
        {"the root through a link of hers (the mount point is shared)", "vxb_link", link, kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shareAs(kAmy, {true, c.name, c.path, "", false}), c.expected);
        if (c.expected == kOk) {
            ASSERT_TRUE(share(c.name));
            EXPECT_EQ(share(c.name)->path, root);
        } else {
            EXPECT_FALSE(share(c.name));
        }
    }
    // Her unmount takes both shares; ben's disk at the same letter is nobody's share.
    auto unmounted = m_fx.cliAs(kAmy.name, "unmount E");
    ASSERT_EQ(unmounted.exitCode, 0) << unmounted.output;
    EXPECT_FALSE(share("vxb_root"));
    EXPECT_FALSE(share("vxb_link"));
    // Ben's disk now has the very path that amy's shares pointed to. A share left over from her
    // would publish his files under her name.
    mountDisk(kBen, 'E');
    EXPECT_FALSE(share("vxb_root"));
}

// Amy's twelve RAM disks of 1 MiB (1 << 20 bytes) must mount and the thirteenth must be refused.
// The disks outlive the process that mounted them, which the later command line relies on: it runs
// in a new process and still finds her at the limit.
TEST_F(MemberBounds, OneMemberLeavesFourSlotsForTheOthers) {
    start(); // the default bounds
    const int amy = runAs(kAmy.name, [] {
        platform::DriverControlClient driver;
        if (driver.open()) {
            return 100;
        }
        for (int i = 0; i < 12; ++i) {
            if (mountRam(driver, 1 << 20) != STATUS_SUCCESS) {
                return 1;
            }
        }
        // The codes tell the failures apart: 100 is no connection to the driver, 1 a refusal that
        // came too early, 2 a thirteenth disk that was not refused for quota.
        return mountRam(driver, 1 << 20) == STATUS_QUOTA_EXCEEDED ? 0 : 2;
    });
    EXPECT_EQ(amy, 0);
    // Her command line says why; ben still mounts.
    auto more = m_fx.cliAs(kAmy.name, "ram --size 1 --letter Q");
    EXPECT_NE(more.exitCode, 0);
    EXPECT_NE(more.output.find("as many Vaultex disks mounted as one user may"), std::string::npos)
        << more.output;
    auto his = m_fx.cliAs(kBen.name, "ram --size 1 --letter Q");
    EXPECT_EQ(his.exitCode, 0) << his.output;
}

// The option is hexadecimal, 0x40 = 64. The steps build on each other: 2048 MiB is over the limit
// by itself, 48 fits, and 32 more would make 80. The refused 2 GiB must not be counted, or the 48
// after it would fail. Ben's 48 MiB fits because his memory is counted apart from hers.
TEST_F(MemberBounds, OneMembersRamDisksHoldABoundedShareOfMemory) {
    start("MaxRamDiskMemoryPerUser = dword:00000040\n"); // 64 MiB
    constexpr std::uint64_t kMiB = 1 << 20;
    struct Step {
        const char* what;
        const TestUser* user;
        std::uint64_t bytes;
        NtStatus expected;
    };
    const Step steps[] = {
        {"amy, 2 GiB at once", &kAmy, 2048 * kMiB, STATUS_COMMITMENT_LIMIT},
        {"amy, 48 MiB", &kAmy, 48 * kMiB, STATUS_SUCCESS},
        {"amy, 32 MiB more", &kAmy, 32 * kMiB, STATUS_COMMITMENT_LIMIT},
        {"ben, 48 MiB of his own", &kBen, 48 * kMiB, STATUS_SUCCESS},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int status = runAs(step.user->name, [&] {
            platform::DriverControlClient driver;
            if (driver.open()) {
                return 100;
            }
            return mountRam(driver, step.bytes) == step.expected ? 0 : 1;
        });
        EXPECT_EQ(status, 0);
    }
    auto more = m_fx.cliAs(kAmy.name, "ram --size 32 --letter Q");
    EXPECT_NE(more.exitCode, 0);
    EXPECT_NE(more.output.find("more memory than one user may"), std::string::npos) << more.output;
    // The daemon holds the two disks' memory, not the refused 2 GiB.
    std::ifstream status("/proc/" + std::to_string(m_fx.driverPid()) + "/status");
    std::string line;
    std::uint64_t rssKib = 0;
    while (std::getline(status, line)) {
        // The kernel gives this value in KiB. stoull skips the blanks after the six characters of
        // "VmRSS:" and stops at the unit. The two disks make 96 MiB, well under the bound of 256
        // MiB (262144 KiB), while 2 GiB would be 2097152 KiB. A result of 0 means the line was not
        // found.
        if (line.rfind("VmRSS:", 0) == 0) {
            rssKib = std::stoull(line.substr(6));
        }
    }
    EXPECT_GT(rssKib, 0u);
    EXPECT_LT(rssKib, 256u * 1024);
}

TEST_F(MemberBounds, AMemberHoldingTheChannelLockStallsNobodyLong) {
    start();
    // This reaches the command line further down; the raw request below runs without environment()
    // and sets the variable for itself.
    m_fx.addEnvironment("VAULTEX_CHANNEL_LOCK_TIMEOUT_MS=1000");
    Holder amy(kAmy.name, [] {
        // Static, because a local channel would be destroyed when the lambda returns, and the lock
        // has to stay held while the child sleeps.
        static service::SharedChannel channel("VaultexSvcRequest", 1000);
        return channel.connect(); // and never lets go
    });
    ASSERT_TRUE(amy.holding());
    const int ben = runAs(kBen.name, [] {
        ::setenv("VAULTEX_CHANNEL_LOCK_TIMEOUT_MS", "1000", 1);
        ::alarm(30); // waiting for ever fails the test rather than hanging it
        const auto start = std::chrono::steady_clock::now();
        std::uint32_t error = 0;
        // No disk is mounted at Z, so a request that does get through changes nothing and answers
        // VolumeNotOpened. Here the lock wait of 1 second must run out first and give the busy
        // error, within 5 seconds to leave room for a slow machine.
        const int answer = serviceAnswer(encodeDismountVolume({"Z:", 'Z', false}), &error);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (answer != -1 || error != engine::kErrorServiceBusy) {
            return 1;
        }
        return waited < std::chrono::seconds(5) ? 0 : 2;
    });
    EXPECT_EQ(ben, 0);
    auto told = m_fx.cliAs(kBen.name, "ram --size 1 --letter Q", {}, 30);
    EXPECT_NE(told.exitCode, 0);
    EXPECT_NE(told.output.find("busy with another request"), std::string::npos) << told.output;
    // Once she lets go, his request is served.
    amy.release();
    // Amy's process was killed while it held the lock, so this also shows that a dead holder does
    // not keep the channel blocked.
    EXPECT_EQ(runAs(kBen.name,
                    [] {
                        return serviceAnswer(encodeDismountVolume({"Z:", 'Z', false}));
                    }),
              static_cast<int>(ServiceResult::VolumeNotOpened));
}

// A member creates the channel objects before the service does, which would make her their owner.
// The restarted service must come up all the same and put root's objects in their place. Amy keeps
// her locks until after the checks, so they cover the time when she is still in the way.
TEST_F(MemberBounds, TheChannelObjectsAreRootsBeforeAnyClientComes) {
    start();
    // While the service is down, amy makes the objects of both channels (of the group, as
    // she can) and holds both server locks.
    m_fx.stopService();
    const std::vector<std::string> files = channelFiles();
    Holder amy(kAmy.name, [] {
        // Static, so that the four locks stay held after the lambda returns.
        static std::vector<platform::ProcessLock> locks;
        for (const char* base : {"VaultexSvcRequest", "VaultexSvcCallback"}) {
            service::SharedChannel names(base, 0);
            platform::NamedEvent event;
            platform::SharedSection section;
            // create and createOrOpen give a true value on failure, whereas tryLock gives true on
            // success, hence the negation further down.
            if (section.createOrOpen(service::SharedChannel::objectName(names.mappingName()), 1000) ||
                event.create(service::SharedChannel::objectName(names.clientSentEventName())) ||
                event.create(service::SharedChannel::objectName(names.serverAcceptEventName()))) {
                return false;
            }
            for (const std::string& name : {names.lockMutexName(), names.serverMutexName()}) {
                platform::ProcessLock& lock = locks.emplace_back();
                if (lock.create(service::SharedChannel::objectName(name)) || !lock.tryLock()) {
                    return false;
                }
            }
        }
        return true;
    });
    ASSERT_TRUE(amy.holding());
    ASSERT_TRUE(m_fx.startService()) << m_fx.log();
    const auto group = platform::vaultexGroupId();
    ASSERT_TRUE(group);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, *group);
        // Mode 0660 with the group lets members use the channels and shuts out others, such as cy.
        EXPECT_EQ(st.st_mode & 0777, 0660u);
    }
    // She cannot take them back; ben is served; cy is told he is not allowed.
    EXPECT_EQ(runAs(kAmy.name,
                    [&] {
                        // Only the owner or root may change a file's mode, so a single success
                        // would mean that an object is still amy's.
                        int changed = 0;
                        for (const std::string& file : files) {
                            changed += ::chmod(file.c_str(), 0600) == 0 ? 1 : 0;
                        }
                        return changed;
                    }),
              0);
    amy.release();
    EXPECT_EQ(runAs(kBen.name,
                    [] {
                        return serviceAnswer(encodeDismountVolume({"Z:", 'Z', false}));
                    }),
              static_cast<int>(ServiceResult::VolumeNotOpened));
    EXPECT_EQ(runAs(kCy.name,
                    [] {
                        // Both parts count: -1 alone could also mean a busy or missing service,
                        // and the error shows that cy was turned away for lack of permission.
                        std::uint32_t error = 0;
                        return serviceAnswer(encodeDismountVolume({"Z:", 'Z', false}), &error) == -1 &&
                                       error == engine::kErrorPermissionDenied
                                   ? 0
                                   : 1;
                    }),
              0);
}

// Two things are checked at once: a line break in a member's path must not start a log line of its
// own, and 200 refused requests must not each leave their full text. Each request still has to be
// answered with ProtectionRefused, so limiting the log does not change the answers.
TEST_F(MemberBounds, WhatAMemberSendsNeitherForgesNorFillsTheServiceLog) {
    start();
    const std::string log = m_fx.path("service.log");
    const auto before = fs::file_size(log);
    EXPECT_EQ(runAs(kAmy.name,
                    [] {
                        int refused = 0;
                        for (int i = 0; i < 200; ++i) {
                            const std::string path =
                                "/nonexistent" + std::to_string(i) + "\nVaultexSrv: forged";
                            refused += serviceAnswer(encodeProtectFile({true, path})) ==
                                               static_cast<int>(ServiceResult::ProtectionRefused)
                                           ? 1
                                           : 0;
                        }
                        return refused == 200 ? 0 : 1;
                    }),
              0);
    EXPECT_EQ(runAs(kBen.name,
                    [] {
                        return serviceAnswer(encodeProtectFile({true, "/nonexistent-ben"}));
                    }),
              static_cast<int>(ServiceResult::ProtectionRefused));
    // Cuts off what the service had logged before amy's first request, so the checks see the text
    // of these requests.
    const std::string text = m_fx.readText(log).substr(before);
    EXPECT_EQ(text.find("\nVaultexSrv: forged"), std::string::npos) << text;
    EXPECT_NE(text.find("/nonexistent0\\nVaultexSrv: forged"), std::string::npos) << text;
    EXPECT_NE(text.find("makes the service log too much"), std::string::npos) << text;
    // Ben's refusal comes after amy's flood and still has to be logged, so her limit must not
    // silence him.
    EXPECT_NE(text.find("/nonexistent-ben"), std::string::npos) << text;
    // The escaped path alone takes at least 33 characters, so 200 of them would come to 6600 or
    // more. Staying below 4096 is possible only if most were left out.
    EXPECT_LT(text.size(), 4096u) << text;
}

} // namespace
} // namespace vx::testing
