#include "service/FileProtectionRequests.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::service {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534; // stands for the desktop user

bool isMountPoint(const std::string& path) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        if (mountPoint == path) {
            return true;
        }
    }
    return false;
}

// A process that stands for the desktop program: alive until killed.
class StandIn {
public:
    StandIn() {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    ~StandIn() { end(); }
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
        std::string pattern = (fs::temp_directory_path() / "vx-protect-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        fs::permissions(m_dir, fs::perms::all);
    }
    void TearDown() override {
        m_requests.releaseAll();
        if (!m_dir.empty()) {
            std::error_code ignored;
            fs::remove_all(m_dir, ignored);
        }
    }

    std::string makeFile(const std::string& name, uid_t owner) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path) << "container bytes";
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
        return path;
    }

    [[nodiscard]] Requester user(pid_t pid) const {
        Requester requester;
        platform::ProcessCredentials who;
        who.pid = pid;
        who.realUid = kUser;
        who.effectiveUid = kUser;
        who.effectiveGid = kUser;
        who.groups = {*m_group};
        requester.credentials = who;
        return requester;
    }

    ServiceResult protect(const std::string& path, const Requester& who) {
        return m_requests.handle(ProtectFileArgs{true, path}, who);
    }

    std::optional<gid_t> m_group;
    std::string m_dir;
    FileProtectionRequests m_requests;
};

TEST_F(FileProtectionTest, HeldFileCannotBeDeletedButIsUsableUntilReleased) {
    StandIn program;
    const std::string path = makeFile("a.vxc", kUser);
    ASSERT_EQ(protect(path, user(program.pid())), ServiceResult::Success);
    EXPECT_EQ(protect(path, user(program.pid())), ServiceResult::Success); // again: held once
    EXPECT_EQ(m_requests.heldCount(), 1U);

    EXPECT_NE(::unlink(path.c_str()), 0);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_NE(::rename(path.c_str(), (path + ".moved").c_str()), 0);
    { std::ofstream(path, std::ios::app) << " and more"; }
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "container bytes and more");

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
    Requester outsider = user(program.pid());
    outsider.credentials->groups.clear();
    EXPECT_EQ(protect(own, outsider), ServiceResult::ProtectionRefused) << "not a member of vaultex";
    EXPECT_EQ(protect(own, Requester{}), ServiceResult::ProtectionRefused) << "unknown sender";
    EXPECT_EQ(m_requests.heldCount(), 0U);
    EXPECT_EQ(::unlink(own.c_str()), 0);
}

TEST_F(FileProtectionTest, PathSwappedForALinkAfterTheCheckNeverMountsOverTheLinkTarget) {
    StandIn program;
    const std::string path = makeFile("swap.vxc", kUser);
    const std::string system = makeFile("system.conf", 0);
    const std::string aside = m_dir + "/aside.vxc";
    bool swapped = false;
    m_requests.setCheckHook([&] {
        swapped = true;
        ASSERT_EQ(::rename(path.c_str(), aside.c_str()), 0);
        ASSERT_EQ(::symlink(system.c_str(), path.c_str()), 0);
    });
    (void)protect(path, user(program.pid()));
    ASSERT_TRUE(swapped);

    EXPECT_FALSE(isMountPoint(system));
    EXPECT_FALSE(isMountPoint(path));
    std::ifstream in(system);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "container bytes");
    EXPECT_EQ(::unlink(system.c_str()), 0) << "the system file must stay free";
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

    program.end();
    m_requests.releaseEnded();
    EXPECT_EQ(m_requests.heldCount(), 1U);
    EXPECT_EQ(::unlink(mine.c_str()), 0);
    EXPECT_NE(::unlink(theirs.c_str()), 0);
}

TEST(FileProtectionRecords, RoundTripAndUnterminatedPath) {
    auto request = encodeProtectFile({true, "/home/u/a.vxc"});
    ASSERT_TRUE(request);
    EXPECT_EQ(requestCodeOf(*request), 4U);
    EXPECT_EQ((*request)[4], 1);
    EXPECT_EQ(decodeProtectFile(*request), (ProtectFileArgs{true, "/home/u/a.vxc"}));
    EXPECT_FALSE(encodeProtectFile({true, std::string(995, 'x')}));

    ServiceRequest unterminated{};
    unterminated[0] = 4;
    unterminated[4] = 1;
    std::fill(unterminated.begin() + 5, unterminated.end(), 'A');
    EXPECT_FALSE(decodeProtectFile(unterminated));
    unterminated[4] = 0; // a release reads no path
    EXPECT_EQ(decodeProtectFile(unterminated), (ProtectFileArgs{false, {}}));
}

} // namespace
} // namespace vx::service
