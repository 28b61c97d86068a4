/*
 * Checks how FileProtectionRequests holds a user's file by mounting over its path, so that it
 * cannot be deleted or renamed but stays readable and writable. Forked processes stand for the
 * programs that hold files; ending one and then calling releaseEnded must free what it held. The
 * fixture builds each requester's credentials by hand, and the tests judge the result by the held
 * count, by /proc/self/mountinfo and by whether unlink works. The fixture tests need root and the
 * group vaultex and are skipped without them; the record test at the end needs neither.
 */
#include "platform/testing/TempFolder.h"
#include "service/FileProtectionRequests.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vx::service {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534; // stands for the desktop user

// How many mounts /proc/self/mountinfo lists at `path`.
int mountsAt(const std::string& path) {
    // Mounts stacked on one path have a line each, so a file mounted twice counts as 2. The
    // comparison is literal: the path must be spelled as the kernel lists it, without "." parts,
    // links or blanks, which mountinfo writes as octal escapes.
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        count += mountPoint == path ? 1 : 0;
    }
    return count;
}

bool isMountPoint(const std::string& path) {
    return mountsAt(path) > 0;
}

// A process that stands for the desktop program: alive until killed.
class StandIn {
public:
    StandIn() {
        // The child only waits and leaves through _exit, so it never goes on into the test body or
        // runs destructors copied from the parent. If fork fails, the pid is -1 and end() does
        // nothing.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    // A copy would be a second owner that kills and waits for the same pid.
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    ~StandIn() { end(); }
    // The wait after the kill is needed: an unreaped child stays a zombie and its pid still
    // exists, so a look for ended processes could take it for alive. Setting the pid to -1 makes a
    // second call harmless, as when the destructor follows an explicit end() and the number may
    // already belong to another process.
    void end() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    [[nodiscard]] pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// Members are destroyed in reverse order, so the requests go before the folder whose files they
// hold. The group id is known only once SetUp has found it.
class FileProtectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root (mounts)";
        }
        m_group = platform::vaultexGroupId();
        if (!m_group) {
            GTEST_SKIP() << "needs the group vaultex";
        }
        fs::permissions(m_dir, fs::perms::all);
    }
    void TearDown() override { m_requests.releaseAll(); }

    // The owner's number serves as user and group id alike. The temporary stream closes at the end
    // of its statement, so the bytes are written before the owner changes.
    std::string makeFile(const std::string& name, uid_t owner) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path) << "container bytes";
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        return path;
    }

    // By default a member of vaultex whose process `pid` becomes the holder. It reads the group id
    // without a check, so it may be called only when SetUp has not skipped.
    [[nodiscard]] Requester user(pid_t pid, uid_t uid = kUser) const {
        Requester requester;
        platform::ProcessCredentials who;
        who.pid = pid;
        who.realUid = uid;
        who.effectiveUid = uid;
        who.effectiveGid = uid;
        who.groups = {*m_group};
        requester.credentials = who;
        return requester;
    }

    ServiceResult protect(const std::string& path, const Requester& who) {
        return m_requests.handle(ProtectFileArgs{true, path}, who);
    }

    std::optional<gid_t> m_group;
    vx::testing::TempFolder m_folder{"vx-protect"};
    std::string m_dir = m_folder.path();
    FileProtectionRequests m_requests;
};

TEST_F(FileProtectionTest, HeldFileCannotBeDeletedButIsUsableUntilReleased) {
    StandIn program;
    const std::string path = makeFile("a.vxc", kUser);
    ASSERT_EQ(protect(path, user(program.pid())), ServiceResult::Success);
    EXPECT_EQ(protect(path, user(program.pid())), ServiceResult::Success); // again: held once
    EXPECT_EQ(m_requests.heldCount(), 1U);

    // The kernel refuses to unlink or rename a mount point with EBUSY, even for root. errno is
    // checked before the rename can overwrite it.
    EXPECT_NE(::unlink(path.c_str()), 0);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_NE(::rename(path.c_str(), (path + ".moved").c_str()), 0);
    { std::ofstream(path, std::ios::app) << " and more"; }
    // The append went through the mount into the same file. Neither text has a line break, so one
    // getline returns both parts.
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "container bytes and more");

    // The release carries no path; the requester's process alone tells what to let go.
    ASSERT_EQ(m_requests.handle(ProtectFileArgs{false, {}}, user(program.pid())), ServiceResult::Success);
    EXPECT_EQ(m_requests.heldCount(), 0U);
    EXPECT_FALSE(isMountPoint(path));
    EXPECT_EQ(::unlink(path.c_str()), 0);
}

TEST_F(FileProtectionTest, RefusesWhatTheUserMayNotHold) {
    StandIn program;
    const std::string own = makeFile("own.vxc", kUser);
    const std::string foreign = makeFile("foreign.vxc", 0);
    const std::string link = m_dir + "/link.vxc";
    fs::create_symlink(own, link);
    const std::string folder = m_dir + "/folder";
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);

    struct Case {
        const char* what;
        std::string path;
    };
    // Each row has one reason to be refused. The link points to a file that is acceptable under
    // its own name, and the folder was given to the user, so ownership is not what stops either of
    // them.
    const Case cases[] = {
        {"another user's file", foreign},
        {"a symbolic link", link},
        {"a folder", folder},
        {"a relative path", "own.vxc"},
        {"a missing file", m_dir + "/none.vxc"},
        {"a device", "/dev/null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(protect(c.path, user(program.pid())), ServiceResult::ProtectionRefused) << c.what;
    }
    // From here the file is one that a member may hold, so the refusal comes from the requester:
    // first without the group, then with no credentials at all.
    Requester outsider = user(program.pid());
    outsider.credentials->groups.clear();
    EXPECT_EQ(protect(own, outsider), ServiceResult::ProtectionRefused) << "not a member of vaultex";
    EXPECT_EQ(protect(own, Requester{}), ServiceResult::ProtectionRefused) << "unknown sender";
    EXPECT_EQ(m_requests.heldCount(), 0U);
    // Unlinking works only if no refused request left a mount behind.
    EXPECT_EQ(::unlink(own.c_str()), 0);
}

TEST_F(FileProtectionTest, PathSwappedForALinkAfterTheCheckNeverMountsOverTheLinkTarget) {
    StandIn program;
    const std::string path = makeFile("swap.vxc", kUser);
    const std::string system = makeFile("system.conf", 0);
    const std::string aside = m_dir + "/aside.vxc";
    bool swapped = false;
    // The hook runs inside handle, between the check of the path and the mount. It moves the
    // checked file aside and puts a link to root's file in its place, so a mount that followed the
    // path again would land on system.conf.
    m_requests.setCheckHook([&] {
        swapped = true;
        ASSERT_EQ(::rename(path.c_str(), aside.c_str()), 0);
        ASSERT_EQ(::symlink(system.c_str(), path.c_str()), 0);
    });
    (void)protect(path, user(program.pid()));
    // Without this, the checks below would also pass if the hook had never run. The result of the
    // request is left open; what counts is where no mount may appear.
    ASSERT_TRUE(swapped);

    EXPECT_FALSE(isMountPoint(system));
    EXPECT_FALSE(isMountPoint(path));
    std::ifstream in(system);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "container bytes");
    EXPECT_EQ(::unlink(system.c_str()), 0) << "the system file must stay free";
    // The file that passed the check now has the name aside.vxc and may still be held there, so it
    // is released before the unlink.
    m_requests.releaseAll();
    EXPECT_EQ(::unlink(aside.c_str()), 0);
}

TEST_F(FileProtectionTest, FilesOfAProgramThatDiedAreReleased) {
    StandIn program;
    StandIn other;
    const std::string mine = makeFile("mine.vxc", kUser);
    const std::string theirs = makeFile("theirs.vxc", kUser);
    ASSERT_EQ(protect(mine, user(program.pid())), ServiceResult::Success);
    ASSERT_EQ(protect(theirs, user(other.pid())), ServiceResult::Success);

    // Two files are held by two processes. Only the first process ends, so releaseEnded must free
    // its file and keep the other, which brings the count from 2 to 1.
    program.end();
    m_requests.releaseEnded();
    EXPECT_EQ(m_requests.heldCount(), 1U);
    EXPECT_EQ(::unlink(mine.c_str()), 0);
    EXPECT_NE(::unlink(theirs.c_str()), 0);
}

// However many paths name it, a file is held once: 256 aliases make one mount, which goes
// when its holders end; a file that is a mount root already (another program's bind mount) is
// refused and its mount left alone.
TEST_F(FileProtectionTest, AFileIsHeldOnceUnderAnyAliasAndReleasedWithItsLastHolder) {
    StandIn program;
    StandIn second;
    const std::string path = makeFile("alias.vxc", kUser);
    std::string alias = path;
    for (int i = 0; i < 256; ++i) {
        // Each pass puts "/." before the last slash: /d/alias.vxc becomes /d/./alias.vxc, then
        // /d/././alias.vxc. The spelling is new every time while the file stays the same.
        alias.insert(alias.rfind('/'), "/.");
        ASSERT_EQ(protect(alias, user(program.pid())), ServiceResult::Success) << i;
    }
    // Another process joins as a holder of the same file, so neither the held count nor the number
    // of mounts grows.
    ASSERT_EQ(protect(m_dir + "/./alias.vxc", user(second.pid())), ServiceResult::Success);
    EXPECT_EQ(m_requests.heldCount(), 1U);
    EXPECT_EQ(mountsAt(path), 1);

    program.end();
    m_requests.releaseEnded();
    EXPECT_EQ(mountsAt(path), 1) << "the second holder still holds it";
    second.end();
    m_requests.releaseEnded();
    EXPECT_EQ(mountsAt(path), 0);
    EXPECT_EQ(m_requests.heldCount(), 0U);

    const std::string bound = makeFile("bound.vxc", kUser);
    // Binding the file onto itself makes it a mount root that the service did not create.
    ASSERT_EQ(std::system(("mount --bind " + bound + " " + bound).c_str()), 0);
    StandIn third;
    EXPECT_EQ(protect(bound, user(third.pid())), ServiceResult::ProtectionRefused);
    // Still exactly 1: the service neither stacked a mount on top nor took the existing one away.
    EXPECT_EQ(mountsAt(bound), 1);
    // The test made this mount, so it must undo it itself; releasing the service's holds does not
    // cover it.
    ASSERT_EQ(::umount2(bound.c_str(), MNT_DETACH), 0);
    EXPECT_EQ(::unlink(path.c_str()), 0);
}

// One user's holders are bounded, and reaching the bound locks nobody else out.
TEST_F(FileProtectionTest, OneUsersHoldersLockNoOtherUserOut) {
    constexpr uid_t kOther = 65533;
    // StandIn can be neither copied nor moved, so the growing vector keeps pointers. All of them
    // must stay alive to count as holders.
    std::vector<std::unique_ptr<StandIn>> many;
    // The loop goes one past the bound. With a bound of N, the passes 0 to N-1 succeed and pass N
    // is refused. Every pass uses a new process because the bound counts processes, not files.
    for (std::size_t i = 0; i <= FileProtectionRequests::kMaxProcessesPerUser; ++i) {
        many.push_back(std::make_unique<StandIn>());
        const std::string path = makeFile("many" + std::to_string(i) + ".vxc", kUser);
        EXPECT_EQ(protect(path, user(many.back()->pid())), i < FileProtectionRequests::kMaxProcessesPerUser
                                                               ? ServiceResult::Success
                                                               : ServiceResult::ProtectionRefused)
            << i;
    }
    StandIn other;
    EXPECT_EQ(protect(makeFile("other.vxc", kOther), user(other.pid(), kOther)), ServiceResult::Success);
    // The first user's full share plus the one file of the other user; the refused request added
    // nothing.
    EXPECT_EQ(m_requests.heldCount(), FileProtectionRequests::kMaxProcessesPerUser + 1);
}

// Only ordinary file systems: the kernel's folders and a memory file system every user can
// write are refused even for root's own files there; a tmpfs private to its user is not.
TEST_F(FileProtectionTest, SystemFoldersAndSharedMemoryFileSystemsAreRefused) {
    StandIn program;
    // The pid in the name keeps test runs at the same time from sharing the file.
    const std::string shm = "/dev/shm/vx-protect-" + std::to_string(::getpid());
    { std::ofstream(shm) << "x"; }
    const std::string shared = m_dir + "/shared";
    const std::string own = m_dir + "/own";
    fs::create_directories(shared);
    fs::create_directories(own);
    // Mode 1777 lets every user write to the first tmpfs; 0700 on the second leaves it to its
    // owner. That mode is the difference the two results below depend on.
    ASSERT_EQ(std::system(("mount -t tmpfs -o size=1m,mode=1777 vx-shared " + shared).c_str()), 0);
    ASSERT_EQ(std::system(("mount -t tmpfs -o size=1m,mode=0700 vx-own " + own).c_str()), 0);
    { std::ofstream(shared + "/a.vxc") << "x"; }
    { std::ofstream(own + "/a.vxc") << "x"; }
    const std::string refused[] = {"/proc/" + std::to_string(program.pid()) + "/environ",
                                   "/sys/kernel/mm/transparent_hugepage/enabled", shm, shared + "/a.vxc"};
    for (const std::string& path : refused) {
        // A kernel may lack one of these files, for example the huge page setting, so a missing
        // one is passed over. The requester is uid 0, which owns the files written here, so a
        // refusal is not about ownership.
        if (fs::exists(path)) {
            EXPECT_EQ(protect(path, user(program.pid(), 0)), ServiceResult::ProtectionRefused) << path;
        }
    }
    EXPECT_EQ(protect(own + "/a.vxc", user(program.pid(), 0)), ServiceResult::Success);
    // The hold goes first, then the file systems below it are unmounted.
    m_requests.releaseAll();
    fs::remove(shm);
    EXPECT_EQ(::umount2(shared.c_str(), MNT_DETACH), 0);
    EXPECT_EQ(::umount2(own.c_str(), MNT_DETACH), 0);
}

// A service that was killed leaves its mounts and their records; the next start releases
// exactly those, and leaves a mount another program made at the same path since.
TEST_F(FileProtectionTest, TheNextStartReleasesWhatAKilledRunLeftAndNothingElse) {
    // The records live in a folder only root can change, never in the shared test folder.
    const vx::testing::TempFolder base("vx-protect-records");
    // The folder does not exist yet; the first FileProtectionRequests creates it, and its
    // permissions are checked below.
    const std::string records = base / "records";
    const std::string left = makeFile("left.vxc", kUser);
    const std::string retaken = makeFile("retaken.vxc", kUser);
    StandIn program;
    const pid_t run = ::fork();
    if (run == 0) {
        auto* requests = new FileProtectionRequests(records); // never destroyed: killed
        const bool ok =
            requests->handle(ProtectFileArgs{true, left}, user(program.pid())) == ServiceResult::Success &&
            requests->handle(ProtectFileArgs{true, retaken}, user(program.pid())) == ServiceResult::Success;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The holder is still alive here, so what goes below goes because of the records and not
    // because a program ended.
    ASSERT_EQ(mountsAt(left), 1);
    EXPECT_EQ(fs::status(records).permissions(), fs::perms::owner_all);
    // Another program takes the second path over with a mount of its own (told apart from
    // the recorded one only where mount ids are never reused).
    const bool unique = platform::ProtectedFile::mountIdsAreUnique();
    if (unique) {
        ASSERT_EQ(::umount2(retaken.c_str(), MNT_DETACH), 0);
        ASSERT_EQ(std::system(("mount --bind " + retaken + " " + retaken).c_str()), 0);
    }

    FileProtectionRequests next(records);
    // With unique mount ids, the second path now carries a foreign mount: only the first is
    // released, which makes 1. Otherwise the takeover above was skipped, both mounts are still the
    // recorded ones, and 2 are released.
    EXPECT_EQ(next.releaseLeftovers(), unique ? 1U : 2U);
    EXPECT_EQ(mountsAt(left), 0);
    EXPECT_EQ(mountsAt(retaken), unique ? 1 : 0);
    // The record of the retaken path must go too, although its mount stays.
    EXPECT_TRUE(fs::is_empty(records));
    if (unique) {
        ASSERT_EQ(::umount2(retaken.c_str(), MNT_DETACH), 0);
    }
}

TEST(FileProtectionRecords, RoundTripAndUnterminatedPath) {
    // Byte 0 holds the code, byte 4 the add flag, and the path starts at byte 5. Its field is 995
    // bytes wide, so 995 characters leave no room for the terminator and are not encoded.
    auto request = encodeProtectFile({true, "/home/u/a.vxc"});
    ASSERT_TRUE(request);
    EXPECT_EQ(requestCodeOf(*request), 4U);
    EXPECT_EQ((*request)[4], 1);
    EXPECT_EQ(decodeProtectFile(*request), (ProtectFileArgs{true, "/home/u/a.vxc"}));
    EXPECT_FALSE(encodeProtectFile({true, std::string(995, 'x')}));

    ServiceRequest unterminated{};
    unterminated[0] = 4;
    unterminated[4] = 1;
    // Fills the path up to the last byte of the record, so no terminator can be found.
    std::fill(unterminated.begin() + 5, unterminated.end(), 'A');
    EXPECT_FALSE(decodeProtectFile(unterminated));
    unterminated[4] = 0; // a release reads no path
    EXPECT_EQ(decodeProtectFile(unterminated), (ProtectFileArgs{false, {}}));
}

} // namespace
} // namespace vx::service
