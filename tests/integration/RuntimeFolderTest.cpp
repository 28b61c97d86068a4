// The names the daemons trust, probed by real users on private daemons: ann and ben in the
// group vaultex, cal outside it. No member can rename, replace or add a name in the folders
// the daemons trust; a stand-in listening in the driver's place (as if she had managed to)
// receives not one byte from any client; the service writes its notes only into its own
// folder; and a daemon refuses to start on a folder it did not make safe.
#include "channels/DriverControlClient.h"
#include "common/ServiceRecords.h"
#include "libs/MountEngine/ServiceConnection.h"
#include "platform/system/UnixSocket.h"
#include "platform/system/VolumeTools.h"
#include "tests/integration/EngineFixture.h"
#include "tests/integration/TestUsers.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vx::testing {
namespace {

namespace fs = std::filesystem;
const std::string kPassword = "correct horse battery";
const std::string kAnn = "vxrunann"; // members of vaultex
const std::string kBen = "vxrunben";
const std::string kCal = "vxruncal"; // not a member

// The lookup reads the passwd database, so call it after ensureUsers has run. A name with no entry
// gives 0, which is also root's id.
uid_t uidOf(const std::string& user) {
    passwd* entry = ::getpwnam(user.c_str());
    return entry != nullptr ? entry->pw_uid : 0;
}

// The default state stands for a name that is not there. Its uid of 0 looks like root's, so a test
// that checks the owner also needs the mode or the directory flag to tell a missing name from one
// root owns.
struct Facts {
    bool exists = false;
    bool directory = false;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};
// lstat does not follow a link, so a link put in a folder's place shows up as something that is no
// directory, whatever it points to.
Facts factsOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};
    }
    // The mask keeps the set-id and sticky bits along with the permissions, so a test for 0750
    // also fails on 02750 or 01750.
    return Facts{true, S_ISDIR(st.st_mode), st.st_uid, st.st_gid, st.st_mode & 07777};
}

// A socket that `user` listens on, put in the driver's place by root (as if she had renamed
// the driver's socket away and listened in its stead). It counts the connections it gets and
// the bytes they send.
class StandIn {
public:
    // The child becomes the user, listens in her own folder and then tells the parent through the
    // ready pipe; the parent, still root, moves the socket to `place`. A Unix socket stays bound
    // when its name is changed, so clients that open `place` reach the child. The object is usable
    // only if ready() says true afterwards.
    StandIn(const std::string& user, const std::string& herFolder, const std::string& place) {
        fs::create_directories(herFolder);
        ::chown(herFolder.c_str(), uidOf(user), 0);
        // Two pipes run from child to parent: this one carries a single byte once the child
        // listens, and m_report carries one 8-byte count for each accepted connection.
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_report) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(m_report[0]);
            // The change of user comes before the socket is made, because the kernel hands a
            // client the credentials of the process that called listen. Done later, the peer would
            // appear as root and the tests would find no foreign user to refuse.
            if (!becomeUser(user)) {
                ::_exit(120);
            }
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s/sock", herFolder.c_str());
            const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            // Connecting needs write permission on the socket file, so it is opened to all: a
            // refusal seen in the tests is then the client's own decision and not a lack of
            // access.
            if (listener < 0 ||
                ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                ::chmod(address.sun_path, 0666) != 0 || ::listen(listener, 8) != 0) {
                ::_exit(121);
            }
            (void)!::write(ready[1], "r", 1);
            // Each connection: how many bytes came before the client went.
            for (;;) {
                platform::UnixSocket client(::accept(listener, nullptr, nullptr));
                // A client that sent its request and waits for an answer gets none: the
                // stand-in hangs up after a second of quiet.
                const timeval quiet{1, 0};
                ::setsockopt(client.fd(), SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
                // The count starts again for each connection and is written even when it is 0, so
                // a client that connects and leaves silently is still reported.
                std::uint64_t bytes = 0;
                std::uint8_t byte = 0;
                // receiveAll gives an error when the client hangs up or the one-second limit runs
                // out, and that ends the count. Reading one byte at a time makes even a partial
                // request count: 3 bytes sent give 3.
                while (client.fd() >= 0 && !client.receiveAll({&byte, 1})) {
                    ++bytes;
                }
                (void)!::write(m_report[1], &bytes, sizeof bytes);
            }
        }
        ::close(ready[1]);
        ::close(m_report[1]);
        // The parent has closed its copy of the write end by now, so if the child exits before it
        // listens, the read returns 0 instead of blocking and m_ready stays false.
        char byte = 0;
        m_ready =
            ::read(ready[0], &byte, 1) == 1 && ::rename((herFolder + "/sock").c_str(), place.c_str()) == 0;
        ::close(ready[0]);
    }
    // The child loops without end, so it has to be killed; waitpid then collects it and no zombie
    // is left. The socket file stays at `place` until the test renames another over it.
    ~StandIn() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_report[0]);
    }
    // A copy would kill the same child and close the same descriptor a second time.
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    [[nodiscard]] bool ready() const { return m_ready; }
    // Connections that ended so far, and the bytes they sent in all.
    std::pair<int, std::uint64_t> seen() {
        pollfd poll{m_report[0], POLLIN, 0};
        while (::poll(&poll, 1, 200) == 1 && (poll.revents & POLLIN) != 0) {
            std::uint64_t bytes = 0;
            // A write this small to a pipe is not split, so a read of any other size means that
            // the pipe has ended.
            if (::read(m_report[0], &bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) {
                break;
            }
            ++m_connections;
            m_bytes += bytes;
        }
        return {m_connections, m_bytes};
    }

private:
    int m_pid = -1;
    int m_report[2] = {-1, -1};
    bool m_ready = false;
    int m_connections = 0;
    std::uint64_t m_bytes = 0;
};

class RuntimeFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The flag beside each name says whether the user belongs to vaultex. The accounts are
        // real ones on the machine, shared by the tests of this suite and deleted when it ends.
        ensureUsers({{kAnn.c_str(), true}, {kBen.c_str(), true}, {kCal.c_str(), false}});
    }
    static void TearDownTestSuite() {
        for (const std::string& name : {kAnn, kBen, kCal}) {
            (void)run("userdel " + name + " >/dev/null 2>&1; true");
        }
    }

    void SetUp() override {
        ASSERT_TRUE(m_fx.start()) << m_fx.log();
        m_fx.applyEnvironment();
        // Each member gets a private folder for her container. With mode 0700 and her as owner,
        // the other member can't reach it, so what the tests see between the two goes through the
        // daemons.
        for (const std::string& user : {kAnn, kBen}) {
            const std::string home = m_fx.path(user);
            fs::create_directories(home);
            ASSERT_EQ(::chown(home.c_str(), uidOf(user), 0), 0);
            ASSERT_EQ(::chmod(home.c_str(), 0700), 0);
        }
    }
    void TearDown() override {
        // The daemons' log is printed only for a failed test, where it helps to explain the
        // failure.
        if (HasFailure()) {
            std::fprintf(stderr, "%s\n", m_fx.log().c_str());
        }
    }

    std::string container(const std::string& user) const { return m_fx.path(user + "/box.vxc"); }
    std::string runtime(const std::string& name) const { return m_fx.path("run/" + name); }
    std::string note(char letter) const { return m_fx.mountPoint(letter) + "/note"; }

    // `user`'s container made (ext4) and mounted at `letter`, with a note synced on it.
    void mountsHers(const std::string& user, char letter) {
        // The password goes in on standard input, ended by a newline, which keeps it out of the
        // command line that other users can see in the process list.
        auto made =
            m_fx.cliAs(user, "create " + container(user) + " --password-stdin --size 16", kPassword + "\n");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        auto mounted = m_fx.cliAs(
            user, "mount " + container(user) + " --password-stdin --letter " + std::string(1, letter),
            kPassword + "\n");
        ASSERT_EQ(mounted.exitCode, 0) << mounted.output;
        // The whole command is quoted for a shell run as the user, so the redirection happens with
        // her rights; unquoted, the outer shell would open the note as root. The sync puts the
        // note on the disk before a test kills the driver or forces anything.
        auto wrote = run(asUser(user) + "sh -c " +
                         shellQuote("echo " + user + " > " + note(letter) + " && sync " + note(letter)));
        ASSERT_EQ(wrote.exitCode, 0) << wrote.output;
    }

    EngineFixture m_fx;
};

TEST_F(RuntimeFolder, NoMemberChangesANameTheDaemonsTrust) {
    const std::string victim = m_fx.path("victim");
    fs::create_directories(victim);
    ::chmod(victim.c_str(), 0700);
    // Every command has to end with an error. Steps joined by && stop at the first one that fails,
    // so in the usual case the rename is refused and nothing after it runs.
    struct Attack {
        const char* what;
        std::string command; // run as ann
    };
    const std::vector<Attack> attacks{
        {"rename the driver's socket aside", "mv " + runtime("VaultexControl0") + " " + runtime("aside")},
        {"put her own letters folder in place",
         "mv " + runtime("letters") + " " + runtime("old-letters") + " && mkdir " + runtime("letters")},
        {"a letter link to a loop device of her choice", "ln -s /dev/loop0 " + runtime("letters/Z")},
        {"swap the lost-disk folder for a link to a root folder",
         "mv " + runtime("lost") + " " + runtime("old-lost") + " && ln -s " + victim + " " + runtime("lost")},
        {"a note of her own among the lost-disk notes", "touch " + runtime("lost/Q")},
        {"a service folder with a link where the log goes", "mkdir " + runtime("services") + " && ln -s " +
                                                                victim + "/made " +
                                                                runtime("services/VaultexKrnl.log")},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.what);
        auto result = run(asUser(kAnn) + "sh -c " + shellQuote(attack.command));
        EXPECT_NE(result.exitCode, 0) << result.output;
    }
    // The folders are root's and only root's to change; members reach the socket by its mode.
    const gid_t vaultex = ::getgrnam("vaultex")->gr_gid;
    // Mode 0750 with the group vaultex lets members enter and list the folders but not create,
    // rename or delete a name in them, for that needs write permission on the folder itself. Users
    // outside the group can't even pass through.
    for (const std::string& folder : {m_fx.path("run"), runtime("letters"), runtime("lost")}) {
        SCOPED_TRACE(folder);
        const Facts facts = factsOf(folder);
        EXPECT_TRUE(facts.directory);
        EXPECT_EQ(facts.uid, 0u);
        EXPECT_EQ(facts.gid, vaultex);
        EXPECT_EQ(facts.mode, 0750u);
    }
    // Mode 0660 gives group members the write permission that connecting needs. A missing socket
    // would pass the owner test, but its mode would read 0.
    const Facts socket = factsOf(runtime("VaultexControl0"));
    EXPECT_EQ(socket.uid, 0u);
    EXPECT_EQ(socket.mode, 0660u);
    // Two of the attacks aim at this folder through a link, so a file in it would mean that a
    // daemon had followed one.
    EXPECT_TRUE(fs::is_empty(victim));
    // A plain request from the other member shows that the real socket still answers under its own
    // name after all the attempts.
    EXPECT_EQ(m_fx.cliAs(kBen, "list").exitCode, 0);
}

TEST_F(RuntimeFolder, AStandInForTheSocketReceivesNoByteFromAnyClient) {
    // The mount comes before the swap because it needs the real driver; it also gives the unmount
    // and the service something real to act on.
    mountsHers(kBen, 'F');
    const std::string socket = runtime("VaultexControl0");
    const std::string annId = std::to_string(uidOf(kAnn));
    // The driver goes on listening on its socket under the new name, so it needs no restart when
    // the name is put back.
    ASSERT_EQ(::rename(socket.c_str(), runtime("real").c_str()), 0);
    {
        StandIn standIn(kAnn, m_fx.path("ann-own"), socket);
        ASSERT_TRUE(standIn.ready());
        // Each client returns the text in which its refusal should appear, because the clients
        // report it in different places: in the program's output, in the service's log or in the
        // object itself.
        struct Client {
            const char* what;
            std::function<std::string()> act; // what the client said, for the refusal's text
        };
        const std::vector<Client> clients{
            {"ben's vaultex-cli mount, with his password",
             [&] {
                 auto result = m_fx.cliAs(kBen, "mount " + container(kBen) + " --password-stdin --letter G",
                                          kPassword + "\n");
                 EXPECT_EQ(result.exitCode, 6) << result.output;
                 return result.output;
             }},
            {"ben's vaultex-cli unmount", [&] { return m_fx.cliAs(kBen, "unmount F").output; }},
            {"ben's vaultex-cli list", [&] { return m_fx.cliAs(kBen, "list").output; }},
            {"the service's driver link, asked to dismount ben's disk",
             [&] {
                 // The call runs as ben and brings back the service's answer as a number; 99
                 // stands for a request that could not be encoded or got no reply.
                 const int answer = runAs(kBen, [] {
                     ServiceReply reply;
                     auto request = encodeDismountVolume({"F:", 'F', true});
                     return request && engine::callService(*request, reply) ? static_cast<int>(reply.result)
                                                                            : 99;
                 });
                 EXPECT_EQ(answer, static_cast<int>(ServiceResult::VolumeNotOpened));
                 return m_fx.log(); // the service says why, in its log
             }},
            {"root's own control client",
             [&] {
                 // open returns an error when it fails, so the expected true means that it was
                 // refused. Root is held to the same check as the members.
                 platform::DriverControlClient client;
                 EXPECT_TRUE(client.open(socket));
                 return client.refusal();
             }},
        };
        // seen() adds up over all clients, so each one must raise this number. If the first leaves
        // it at 1, the second must bring it to at least 2; without this, a client that never
        // connected would pass the zero-byte check.
        int connections = 0;
        for (const Client& client : clients) {
            SCOPED_TRACE(client.what);
            const std::string said = client.act();
            // The refusal must name both the socket and the user who listens there, so that a
            // person reading it can tell whose process is in the way.
            EXPECT_NE(said.find(socket), std::string::npos) << said;
            EXPECT_NE(said.find("user id " + annId), std::string::npos) << said;
            auto [seen, bytes] = standIn.seen();
            EXPECT_GT(seen, connections) << "the client did reach the stand-in";
            EXPECT_EQ(bytes, 0u);
            connections = seen;
        }
    }
    ASSERT_EQ(::rename(runtime("real").c_str(), socket.c_str()), 0);
    // Nothing of ben's changed: his disk is mounted with his note, he unmounts it and mounts
    // his container again.
    EXPECT_EQ(m_fx.readText(note('F')), kBen + "\n");
    EXPECT_EQ(m_fx.cliAs(kBen, "unmount F").exitCode, 0);
    auto again =
        m_fx.cliAs(kBen, "mount " + container(kBen) + " --password-stdin --letter F", kPassword + "\n");
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_EQ(m_fx.readText(note('F')), kBen + "\n");
}

TEST_F(RuntimeFolder, ALostDiskIsNotedOnlyInTheServicesOwnFolder) {
    mountsHers(kAnn, 'E');
    const std::string victim = m_fx.path("victim");
    fs::create_directories(victim);
    ::chmod(victim.c_str(), 0700);
    // She tries to point the note elsewhere and to have another letter counted as lost.
    (void)run(asUser(kAnn) + "sh -c " +
              shellQuote("mv " + runtime("lost") + " " + runtime("old-lost") + "; ln -s " + victim + " " +
                         runtime("lost") + "; ln -s /dev/loop0 " + runtime("letters/Z")));
    // Killing the driver while E is mounted takes the disk away beneath its file system, which is
    // the loss the service has to notice.
    m_fx.killDriver();
    ASSERT_TRUE(m_fx.startDriver()) << m_fx.log();
    std::error_code error;
    // Waits up to 20 seconds (400 times 50 ms) for the service to take the letter away.
    // symlink_status looks at the link itself; a check that followed it could report it gone as
    // soon as the device behind it vanished.
    for (int i = 0;
         i < 400 && fs::symlink_status(runtime("letters/E"), error).type() != fs::file_type::not_found; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(fs::symlink_status(runtime("letters/E"), error).type(), fs::file_type::not_found);

    EXPECT_TRUE(fs::is_empty(victim)) << "nothing was written outside the service's folders";
    std::vector<std::string> notes;
    for (const auto& entry : fs::directory_iterator(runtime("lost"))) {
        notes.push_back(entry.path().filename().string());
    }
    // The exact list matters: E proves that the loss was noted, and the absence of Z that the link
    // ann tried to make was not taken for a lost disk.
    EXPECT_EQ(notes, std::vector<std::string>{"E"});
    const Facts folder = factsOf(runtime("lost"));
    EXPECT_EQ(folder.uid, 0u);
    EXPECT_EQ(folder.mode, 0750u);
    // The note belongs to the user who lost the disk and has mode 0600, so another member who can
    // list the folder still can't read it.
    const Facts facts = factsOf(runtime("lost/E"));
    EXPECT_EQ(facts.uid, uidOf(kAnn));
    EXPECT_EQ(facts.mode, 0600u);
    // ben learns nothing and can take nothing; ann is told once.
    EXPECT_EQ(m_fx.cliAs(kBen, "list").output.find("was lost"), std::string::npos);
    auto first = m_fx.cliAs(kAnn, "list");
    EXPECT_NE(first.output.find("Disk E: was lost"), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("Disk Z:"), std::string::npos) << first.output;
    // The second request is silent, so the message counts as delivered once she has seen it.
    EXPECT_EQ(m_fx.cliAs(kAnn, "list").output.find("was lost"), std::string::npos);
}

TEST_F(RuntimeFolder, DaemonsRefuseAFolderTheyDidNotMakeSafe) {
    const std::string hers = m_fx.path("ann-run");
    fs::create_directories(hers);
    ASSERT_EQ(::chown(hers.c_str(), uidOf(kAnn), 0), 0);
    const std::string link = m_fx.path("link-run");
    // The link leads to the folder the running daemons accepted, so it is the link that is refused
    // and not what lies behind it.
    fs::create_directory_symlink(m_fx.path("run"), link);
    struct Case {
        const char* what;
        std::string folder;
        const char* reason;
    };
    const std::vector<Case> cases{{"a member's folder", hers, "belongs to another user"},
                                  {"a link to the daemons' folder", link, "is a symbolic link"}};
    for (const Case& c : cases) {
        // Both daemons are tried on both folders, four runs in all, and must give the same message
        // and exit code 1. The separate channel prefix keeps them off the channels of the daemons
        // already running.
        for (const std::string& program : {std::string(VX_KRNL_PATH), std::string(VX_SERVICE_PATH)}) {
            SCOPED_TRACE(std::string(c.what) + ", " + program);
            auto result = run("env VAULTEX_RUNTIME_DIR=" + shellQuote(c.folder) +
                                  " VAULTEX_CHANNEL_PREFIX=vxrunrefused_ VAULTEX_SERVICE_MANAGER=plain "
                                  "VAULTEX_UNIT_DIR=/nonexistent " +
                                  program + " 2>&1",
                              30);
            EXPECT_NE(result.output.find("cannot prepare " + c.folder + ": " + c.reason), std::string::npos)
                << result.output;
            EXPECT_EQ(result.exitCode, 1);
        }
        // A daemon that tried to repair the folder by taking it over would change its owner, and
        // one that went on regardless would leave files in it.
        EXPECT_EQ(factsOf(hers).uid, uidOf(kAnn)) << "her folder is left as it was";
        EXPECT_TRUE(fs::is_empty(hers));
    }
    (void)run("rm -f /dev/shm/vxrunrefused_* /dev/shm/sem.vxrunrefused_*");
}

} // namespace
} // namespace vx::testing
