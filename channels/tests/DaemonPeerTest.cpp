// Whom a daemon and its clients trust: the folder rules on real folders, and the peer check
// on real sockets against a stand-in of another user (root is needed to be another user).
#include "channels/DaemonPeer.h"

#include "channels/DriverControlClient.h"
#include "platform/system/TrustedFolder.h"
#include "platform/testing/TempFolder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::platform {
namespace {

namespace fs = std::filesystem;
// Drives the folder checks through a table of layouts, one fresh Scratch per case, and the
// connection checks through live Unix sockets. The impostor is a forked child that drops to
// kOther, listens, and reports over a pipe how many bytes it was sent. Its test depends on order:
// the folder is prepared, the foreign socket is moved into it, the client connects and closes, and
// only then is the count read. Tests that need a second user skip themselves without root.
constexpr uid_t kOther = 65534; // nobody

class Scratch {
public:
    // The child running as kOther must pass through this folder to reach its own, while others
    // must not be able to write here, since a writable parent would fail the trust check.
    Scratch() { ::chmod(m_dir.path().c_str(), 0755); }
    [[nodiscard]] std::string path(const std::string& name) const { return m_dir / name; }

private:
    vx::testing::TempFolder m_dir{"vx-trust"};
};

mode_t modeOf(const std::string& path) {
    // lstat reports on a link itself, not its target. A missing path gives 0, so layouts without
    // "elsewhere" compare 0 with 0 later.
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(TrustedFolder, ADaemonRepairsItsOwnFolderAndRefusesOneItDidNotMake) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root (another user's folders)";
    }
    struct Case {
        const char* what;
        std::function<void(const Scratch&)> lay; // lays out "way/run" (or not)
        // An empty code means the folder is accepted.
        std::error_code expected;
    };
    const auto folder = [](const Scratch& s, const std::string& name, mode_t mode, uid_t owner = 0) {
        fs::create_directories(s.path(name));
        // The explicit chmod makes the mode independent of the umask. Only the last path component
        // gets the given mode and owner.
        ASSERT_EQ(::chmod(s.path(name).c_str(), mode), 0);
        ASSERT_EQ(::chown(s.path(name).c_str(), owner, 0), 0);
    };
    const std::vector<Case> cases{
        {"missing", [&](const Scratch& s) { folder(s, "way", 0755); }, {}},
        {"its own, writable by the group", [&](const Scratch& s) { folder(s, "way/run", 0770); }, {}},
        {"a link to its own",
         [&](const Scratch& s) {
             folder(s, "way", 0755);
             folder(s, "elsewhere", 0750);
             fs::create_directory_symlink(s.path("elsewhere"), s.path("way/run"));
         },
         FolderTrust::Link},
        {"another user's", [&](const Scratch& s) { folder(s, "way/run", 0750, kOther); },
         FolderTrust::NotOwned},
        {"below a folder others may write",
         [&](const Scratch& s) {
             // There is no sticky bit here, so others could rename or replace "run" although its
             // own mode is fine. The 01777 layout below differs in just that bit and is accepted.
             folder(s, "way", 0777);
             folder(s, "way/run", 0750);
         },
         FolderTrust::WritableByOthers},
        {"below another user's folder", [&](const Scratch& s) { folder(s, "way", 0755, kOther); },
         FolderTrust::NotOwned},
        {"its own below a sticky folder", [&](const Scratch& s) { folder(s, "way", 01777); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        c.lay(scratch);
        const std::string run = scratch.path("way/run");
        const std::string elsewhere = scratch.path("elsewhere");
        const mode_t before = modeOf(elsewhere);
        std::string where;
        EXPECT_EQ(prepareTrustedFolder(run, 0, 0750, &where), c.expected) << where;
        if (!c.expected) {
            // For the group-writable layout this means 0770 was tightened to 0750; for a missing
            // folder it was created so.
            EXPECT_EQ(modeOf(run), 0750u);
            DirectoryHandle opened;
            EXPECT_FALSE(openTrustedFolder(run, 0, opened));
        } else {
            EXPECT_EQ(modeOf(elsewhere), before) << "nothing of what it did not make is changed";
            DirectoryHandle opened;
            EXPECT_TRUE(openTrustedFolder(run, 0, opened));
        }
    }
}

// A socket listening at `path`, made by the calling process's user as it is.
int listenAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        return -1;
    }
    ::chmod(path.c_str(), 0666);
    return fd;
}

// A stand-in socket that another user listens on; answers what its client sent.
class StandIn {
public:
    StandIn(const Scratch& scratch, const std::string& socketPath) {
        const std::string own = scratch.path("hers");
        fs::create_directories(own);
        EXPECT_EQ(::chown(own.c_str(), kOther, kOther), 0);
        // Tells the parent that the child is listening; m_report carries the count later.
        int ready[2];
        EXPECT_EQ(::pipe(m_report), 0);
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        // Each path through this branch ends in _exit, so the child never returns into the test or
        // runs the parent's destructors.
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(m_report[0]);
            // The group goes first, because after giving up root the process could no longer
            // change it.
            if (::setgid(kOther) != 0 || ::setuid(kOther) != 0) {
                ::_exit(1);
            }
            const int listener = listenAt(own + "/sock");
            if (listener < 0) {
                ::_exit(2);
            }
            (void)::write(ready[1], "r", 1);
            UnixSocket client(::accept(listener, nullptr, nullptr));
            std::uint64_t received = 0;
            std::uint8_t byte = 0;
            // Reading single bytes makes the count exact even for a partial message. The first
            // error, including the client's close, ends the loop.
            while (client.fd() >= 0 && !client.receiveAll({&byte, 1})) {
                ++received;
            }
            (void)::write(m_report[1], &received, sizeof received);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_report[1]);
        char byte = 0;
        // Blocks until the child listens. If the child exits early, the closed pipe yields 0 bytes
        // and the expectation fails instead of hanging.
        EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        // Put in the socket's place, as if she had managed to rename the daemon's away.
        EXPECT_EQ(::rename((own + "/sock").c_str(), socketPath.c_str()), 0);
    }
    // The bytes the stand-in received before its client went.
    std::uint64_t received() {
        // Starts at a value no real count reaches, so a failed read cannot pass for "nothing
        // received".
        std::uint64_t count = ~0ULL;
        EXPECT_EQ(::read(m_report[0], &count, sizeof count), static_cast<ssize_t>(sizeof count));
        ::waitpid(m_pid, nullptr, 0);
        return count;
    }

private:
    int m_pid = -1;
    int m_report[2] = {-1, -1};
};

TEST(DaemonPeer, AClientSendsNothingToAStandInOfAnotherUser) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root (a stand-in of another user)";
    }
    Scratch scratch;
    const std::string run = scratch.path("run");
    // The folder itself is in order, which leaves the socket's owner as the only ground for
    // refusal.
    ASSERT_FALSE(prepareTrustedFolder(run, 0, 0750));
    const std::string socket = run + "/VaultexControl0";
    StandIn standIn(scratch, socket);
    DriverControlClient client;
    EXPECT_EQ(client.open(socket), DaemonPeer::NotTheDaemon);
    EXPECT_NE(client.refusal().find(socket), std::string::npos) << client.refusal();
    EXPECT_NE(client.refusal().find("user id 65534"), std::string::npos) << client.refusal();
    // The child reports only after its connection ends, so this must precede received(), which
    // blocks on the pipe.
    client.close();
    EXPECT_EQ(standIn.received(), 0u);
}

TEST(DaemonPeer, ASocketInAFolderOthersMayChangeIsNotTrusted) {
    Scratch scratch;
    const std::string run = scratch.path("run");
    ASSERT_FALSE(prepareTrustedFolder(run, ::getegid(), 0770));
    UnixListener daemon; // our own, so only the folder is wrong
    ASSERT_FALSE(daemon.listen(run + "/VaultexControl0", ::getegid(), 0600));
    UnixSocket socket;
    std::string refusal;
    EXPECT_EQ(connectToDaemon(run + "/VaultexControl0", socket, &refusal), DaemonPeer::UntrustedFolder);
    EXPECT_FALSE(socket.isOpen());
    EXPECT_NE(refusal.find(run + " may be changed by other users"), std::string::npos) << refusal;
    // Dropping the group's write bit (0770 to 0750) is the only change, and the same listener is
    // then accepted. No accept call is needed, as a Unix connect completes in the listen queue.
    ASSERT_EQ(::chmod(run.c_str(), 0750), 0);
    EXPECT_FALSE(connectToDaemon(run + "/VaultexControl0", socket, &refusal));
}

} // namespace
} // namespace vx::platform
