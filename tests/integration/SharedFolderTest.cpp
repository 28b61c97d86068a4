// A user's files are safe from other users in shared folders: two real members of vaultex,
// ada and ben (ben the attacker), on private daemons. A container is never created through
// a name ben placed, a journal ben placed beside ada's container neither blocks her mount nor
// is acted on, and the files ada's program protects are held once and released.
#include "app/container/CipherChangeJournal.h"
#include "app/container/ContainerHeader.h"
#include "app/external/MountEngine.h"
#include "common/CipherId.h"
#include "platform/system/SharedObjects.h"
#include "tests/integration/EngineFixture.h"

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <grp.h>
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
constexpr const char* kAda = "vxi24ada";
constexpr const char* kBen = "vxi24ben";

std::string as(const std::string& user) {
    return "setpriv --reuid=" + user + " --regid=$(id -g " + user + ") --init-groups ";
}

uid_t uidOf(const char* user) {
    const passwd* entry = ::getpwnam(user);
    return entry != nullptr ? entry->pw_uid : 0;
}

// A child that has become `user` and runs `body` (its exit code the child's).
pid_t spawnAs(const char* user, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const passwd* entry = ::getpwnam(user);
        if (entry == nullptr || ::initgroups(user, entry->pw_gid) != 0 || ::setgid(entry->pw_gid) != 0 ||
            ::setuid(entry->pw_uid) != 0) {
            ::_exit(120);
        }
        ::_exit(body());
    }
    return pid;
}

int mountsAt(const std::string& path) {
    const auto counted = run("awk -v p=" + shellQuote(path) + " '$5 == p' /proc/self/mountinfo | wc -l");
    return std::stoi(counted.output);
}

class SharedFolder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        (void)run("getent group vaultex >/dev/null || groupadd --system vaultex");
        for (const char* name : {kAda, kBen}) {
            (void)run(std::string("id -u ") + name +
                      " >/dev/null 2>&1 || useradd -M -N -s /usr/sbin/nologin " + name);
            (void)run(std::string("usermod -a -G vaultex ") + name);
        }
    }

    void SetUp() override {
        ASSERT_TRUE(m_fx.start()) << m_fx.log();
        m_fx.applyEnvironment();
        m_shared = m_fx.path("shared");
        m_home = m_fx.path("ada");
        fs::create_directories(m_shared);
        fs::create_directories(m_home);
        ASSERT_EQ(::chmod(m_shared.c_str(), 01777), 0);
        ASSERT_EQ(::chown(m_home.c_str(), uidOf(kAda), 0), 0);
        ASSERT_EQ(::chmod(m_home.c_str(), 0755), 0);
        m_thesis = m_home + "/thesis.txt";
        ASSERT_EQ(run(as(kAda) + "sh -c 'echo her thesis > " + m_thesis + "'").exitCode, 0);
    }
    void TearDown() override {
        if (HasFailure()) {
            std::fprintf(stderr, "%s\n", m_fx.log().c_str());
        }
    }

    [[nodiscard]] bool thesisIntact() const { return m_fx.readText(m_thesis) == "her thesis\n"; }

    // ada's container in the shared folder with a note on it, unmounted again.
    void adaMakesBox(const std::string& box) {
        auto made = m_fx.cliAs(kAda, "create " + box + " --password-stdin --size 16", kPassword + "\n");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        ASSERT_EQ(adaMounts(box).exitCode, 0);
        ASSERT_EQ(run(as(kAda) + "sh -c 'echo her words > " + note() + " && sync'").exitCode, 0);
        ASSERT_EQ(m_fx.cliAs(kAda, "unmount M").exitCode, 0);
    }
    CliResult adaMounts(const std::string& box, const std::string& extra = {}) {
        return m_fx.cliAs(kAda, "mount " + box + " --password-stdin --letter M " + extra, kPassword + "\n");
    }
    [[nodiscard]] std::string note() const { return m_fx.mountPoint('M') + "/note"; }

    EngineFixture m_fx;
    std::string m_shared;
    std::string m_home;
    std::string m_thesis;
};

// ben plants shared/new.vxc -> ada's thesis while ada's create waits for her password: the
// create fails and the thesis stays. --force over his link: in the sticky folder the system
// keeps ada from replacing his entry (the create fails, nothing is left behind); in a group
// folder without the sticky bit the container takes the link's place. The thesis stays.
TEST_F(SharedFolder, CreationNeverWritesThroughALinkAnotherUserPlanted) {
    const std::string box = m_shared + "/new.vxc";
    const std::string script = "(sleep 2; echo " + shellQuote(kPassword) + ") | " + as(kAda) + "env " +
                               m_fx.environment() + " " + VX_CLI_PATH + " create " + box +
                               " --password-stdin --size 16 & sleep 1; " + as(kBen) + "ln -s " + m_thesis +
                               " " + box + "; wait $!; echo status=$?";
    auto raced = m_fx.shell(script);
    EXPECT_EQ(raced.output.find("status=0"), std::string::npos) << raced.output;
    EXPECT_TRUE(fs::is_symlink(box));
    EXPECT_TRUE(thesisIntact());

    auto sticky = m_fx.cliAs(kAda, "create " + box + " --password-stdin --size 16 --force", kPassword + "\n");
    EXPECT_NE(sticky.exitCode, 0) << sticky.output;
    EXPECT_TRUE(fs::is_symlink(box));
    EXPECT_TRUE(thesisIntact());
    EXPECT_EQ(std::distance(fs::directory_iterator(m_shared), {}), 1) << "nothing left beside";

    const std::string group = m_fx.path("group");
    fs::create_directories(group);
    ASSERT_EQ(::chown(group.c_str(), 0, *platform::vaultexGroupId()), 0);
    ASSERT_EQ(::chmod(group.c_str(), 02775), 0);
    const std::string grouped = group + "/new.vxc";
    ASSERT_EQ(run(as(kBen) + "ln -s " + m_thesis + " " + grouped).exitCode, 0);
    auto forced =
        m_fx.cliAs(kAda, "create " + grouped + " --password-stdin --size 16 --force", kPassword + "\n");
    ASSERT_EQ(forced.exitCode, 0) << forced.output;
    EXPECT_TRUE(thesisIntact());
    struct stat made {};
    ASSERT_EQ(::lstat(grouped.c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(made.st_uid, uidOf(kAda));
    EXPECT_EQ(made.st_mode & 07777, 0600U);
    EXPECT_EQ(adaMounts(grouped).exitCode, 0);
    EXPECT_EQ(m_fx.cliAs(kAda, "unmount M").exitCode, 0);
}

// ben's junk at ada's journal name (which she cannot remove from the sticky folder) and a
// well-formed journal "slot 0, AES -> Blowfish, done" under a key he guessed: her mount goes
// on, --finish-change acts on neither, and her data stays readable under AES.
TEST_F(SharedFolder, AJournalAnotherUserPlacedNeitherBlocksAMountNorIsActedOn) {
    const std::string box = m_shared + "/box.vxc";
    adaMakesBox(box);
    const std::string journal = gui::CipherChangeJournal::pathFor(box);

    ASSERT_EQ(run(as(kBen) + "sh -c 'head -c 4096 /dev/urandom > " + journal + "'").exitCode, 0);
    EXPECT_NE(run(as(kAda) + "rm -f " + journal).exitCode, 0) << "the sticky folder keeps ben's file";
    auto junk = adaMounts(box);
    ASSERT_EQ(junk.exitCode, 0) << junk.output;
    EXPECT_NE(junk.output.find("is not this container's journal"), std::string::npos) << junk.output;
    EXPECT_EQ(m_fx.readText(note()), "her words\n");
    ASSERT_EQ(m_fx.cliAs(kAda, "unmount M").exitCode, 0);
    fs::remove(journal);

    // The forged journal, once as ben's file and once as ada's own (as if she had been made to
    // copy it): neither authenticates under her slot's key.
    gui::ContainerHeader header(*engine::getToralDriveControl());
    ASSERT_TRUE(header.openAnySlot(box, kPassword));
    const std::uint32_t cipher = header.cipherId();
    const gui::CipherChangeJournal::Plan plan{0, header.dataOffset(), header.dataSize(), cipher,
                                              CIPHER_BLOWFISH448};
    const std::array<std::uint8_t, kKeyMaterialSize> guessed{};
    for (const char* owner : {kBen, kAda}) {
        {
            gui::CipherChangeJournal forged;
            ASSERT_FALSE(forged.create(box, plan, guessed));
            ASSERT_FALSE(forged.record(plan.dataSize, 0, true, {}, {}));
        }
        ASSERT_EQ(::chown(journal.c_str(), uidOf(owner), 0), 0);
        auto mounted = adaMounts(box, "--finish-change");
        ASSERT_EQ(mounted.exitCode, 0) << owner << ": " << mounted.output;
        EXPECT_NE(mounted.output.find("is not this container's journal"), std::string::npos)
            << mounted.output;
        EXPECT_EQ(m_fx.readText(note()), "her words\n") << owner;
        ASSERT_EQ(m_fx.cliAs(kAda, "unmount M").exitCode, 0);
        gui::ContainerHeader after(*engine::getToralDriveControl());
        ASSERT_TRUE(after.openAnySlot(box, kPassword));
        EXPECT_EQ(after.cipherId(), cipher) << owner;
        EXPECT_TRUE(fs::exists(journal)) << owner;
        fs::remove(journal);
    }
}

// ada's program protects one file under several aliases: one mount while it runs, none once
// it has died; a file held when the service stops is released by the stop. (Each request
// through the service channel takes about a second here, so this uses 4 aliases; the
// service's handler is run with 256 in FileProtectionTest.)
TEST_F(SharedFolder, AProtectedFileIsHeldOnceAndReleasedWithItsHolderAndTheService) {
    const std::string box = m_home + "/held.vxc";
    ASSERT_EQ(run(as(kAda) + "sh -c 'echo bytes > " + box + "'").exitCode, 0);
    // A holder of ada's that protects `paths`, says whether all were held, then waits to be killed.
    auto holder = [&](std::vector<std::string> paths, bool& allHeld) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t pid = spawnAs(kAda, [&] {
            ::close(ready[0]);
            bool ok = true;
            for (const std::string& path : paths) {
                ok = engine::getToralDriveControl()->protectFile(path) && ok;
            }
            const char answer = ok ? 'y' : 'n';
            (void)::write(ready[1], &answer, 1);
            for (;;) {
                ::pause();
            }
            return 0;
        });
        ::close(ready[1]);
        char answer = 'n';
        allHeld = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        return pid;
    };
    auto end = [](pid_t pid) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    };

    std::vector<std::string> aliases;
    std::string alias = box;
    for (int i = 0; i < 4; ++i) {
        alias.insert(alias.rfind('/'), "/.");
        aliases.push_back(alias);
    }
    bool held = false;
    const pid_t first = holder(aliases, held);
    EXPECT_TRUE(held);
    EXPECT_EQ(mountsAt(box), 1);
    EXPECT_NE(run(as(kAda) + "rm " + box).exitCode, 0);
    end(first);
    for (int i = 0; i < 50 && mountsAt(box) > 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(mountsAt(box), 0) << "released when its holder died";

    const pid_t second = holder({box}, held);
    EXPECT_TRUE(held);
    EXPECT_EQ(mountsAt(box), 1);
    m_fx.stopService();
    EXPECT_EQ(mountsAt(box), 0) << "released when the service stopped";
    EXPECT_EQ(run(as(kAda) + "rm " + box).exitCode, 0);
    end(second);
}

} // namespace
} // namespace vx::testing
