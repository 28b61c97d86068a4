// The container tools end to end on private daemons: cipher and password changes through
// vaultex-cli (with a kill half-way), and the creation sequence through the real engine, as
// the wizard runs it and as vaultex-cli create runs it.
#include "app/container/CipherChangeJournal.h"
#include "app/container/ContainerHeader.h"
#include "app/external/MountEngine.h"
#include "app/tools/CreationSequence.h"
#include "common/crypto/Random.h"
#include "platform/system/ExclusiveFile.h"
#include "tests/integration/EngineFixture.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace vx::testing {
namespace {

const std::string kPassword = "correct horse battery";

class ContainerTools : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_fx.start()) << m_fx.log(); }
    void TearDown() override {
        if (HasFailure()) {
            std::fprintf(stderr, "%s\n", m_fx.log().c_str());
        }
    }

    // The password goes in on standard input, so a test offers another one by passing input. Each
    // password needs its own newline: change-password is given two lines, the present password and
    // then the new one.
    CliResult cli(const std::string& command, const std::string& name, const std::string& options,
                  const std::string& input = kPassword + "\n") {
        return m_fx.cli(command + " " + m_fx.path(name) + " --password-stdin " + options, input);
    }
    void unmount(char letter) {
        auto r = m_fx.cli("unmount " + std::string(1, letter));
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    std::string mountPoint(char letter) const { return m_fx.mountPoint(letter); }

    // A container holding known files; returns their digests.
    std::string makeContainerWithFiles(const std::string& name, int sizeMb) {
        // The checks here are EXPECT and not ASSERT because a fatal assertion can only be used in
        // a function that returns void.
        auto made = cli("create", name, "--size " + std::to_string(sizeMb) + " --no-fill");
        EXPECT_EQ(made.exitCode, 0) << made.output;
        auto mounted = cli("mount", name, "--letter K");
        EXPECT_EQ(mounted.exitCode, 0) << mounted.output;
        // Half the container goes to random data, so 40 gives a file of 20 MiB and the rest is
        // left for the file system's own structures and the text file. The sync pushes the data
        // out before the digests are taken and the disk is unmounted.
        EXPECT_EQ(m_fx.shell("cd " + mountPoint('K') +
                             " && dd if=/dev/urandom of=big bs=1M count=" + std::to_string(sizeMb / 2) +
                             " status=none && mkdir d && seq 100000 > d/numbers && sync")
                      .exitCode,
                  0);
        std::string digests = contents('K');
        unmount('K');
        return digests;
    }
    // The cd keeps the names in the sha256sum output relative. Digests taken at K can thus be
    // compared as plain strings with those taken at M; with full paths the mount point would make
    // them differ.
    std::string contents(char letter) {
        return m_fx.shell("cd " + mountPoint(letter) + " && sha256sum big d/numbers").output;
    }
    std::string mountedCipher() { return m_fx.cli("list").output; }

    EngineFixture m_fx;
};

TEST_F(ContainerTools, CipherChangesKeepEveryFile) {
    const std::string digests = makeContainerWithFiles("box.vxc", 40);
    for (const char* to : {"twofish", "aes"}) {
        auto changed = cli("change-cipher", "box.vxc", std::string("--cipher ") + to + " --yes");
        ASSERT_EQ(changed.exitCode, 0) << changed.output;
        EXPECT_NE(changed.output.find("Changes were successfuly saved"), std::string::npos) << changed.output;
        EXPECT_FALSE(std::filesystem::exists(gui::CipherChangeJournal::pathFor(m_fx.path("box.vxc"))));
        auto mounted = cli("mount", "box.vxc", "--letter M");
        ASSERT_EQ(mounted.exitCode, 0) << mounted.output;
        EXPECT_EQ(contents('M'), digests) << "after the change to " << to;
        EXPECT_NE(mountedCipher().find(std::string(to) == "aes" ? "AES (Rijndael)" : "Twofish 256"),
                  std::string::npos);
        unmount('M');
    }
}

TEST_F(ContainerTools, AKilledChangeIsFinishedAtTheNextMount) {
    const std::string digests = makeContainerWithFiles("box.vxc", 64);
    const std::string path = m_fx.path("box.vxc");
    const std::string journal = gui::CipherChangeJournal::pathFor(path);
    // Slowed down so that the kill lands half-way: after the journal has recorded a hot zone.
    const std::string script =
        "echo " + shellQuote(kPassword) + " | " + VX_CLI_PATH + " change-cipher " + path +
        " --password-stdin --cipher twofish --yes --chunk-pause 60 >/dev/null 2>&1 & p=$!; "
        "for i in $(seq 300); do [ $(stat -c %s " +
        journal +
        " 2>/dev/null || echo 0) -gt 0 ] && break; sleep 0.05; done; "
        "sleep 2.5; kill -9 $p; wait $p; echo status=$?";
    // The script waits up to 300 times 0.05 s, about 15 s, for the journal to become non-empty,
    // then gives the change 2.5 s more before the kill. $! is the last command of the pipeline, so
    // the signal goes to vaultex-cli and not to echo. A shell reports a death by signal as 128
    // plus its number, so 137 means SIGKILL (9) ended it; a change that finished first would show
    // its own exit code.
    auto killed = m_fx.shell(script);
    ASSERT_NE(killed.output.find("status=137"), std::string::npos) << killed.output;
    ASSERT_TRUE(std::filesystem::exists(journal));
    gui::CipherChangeJournal::Plan plan;
    gui::CipherChangeJournal::Progress progress;
    gui::ContainerHeader header(*engine::getToralDriveControl());
    ASSERT_TRUE(header.openAnySlot(path, kPassword));
    ASSERT_EQ(gui::CipherChangeJournal::inspect(path, header, plan, progress),
              gui::CipherChangeJournal::State::Pending);
    // A sequence above zero shows that some progress was recorded, and complete being false shows
    // that work is left. Without both, the --finish-change below could pass with nothing to
    // finish.
    EXPECT_GT(progress.sequence, 0u);
    EXPECT_FALSE(progress.complete);

    // Without a terminal and without --finish-change the mount refuses and changes nothing.
    auto refused = cli("mount", "box.vxc", "--letter M");
    EXPECT_EQ(refused.exitCode, 5) << refused.output;
    EXPECT_NE(refused.output.find("interrupted"), std::string::npos) << refused.output;

    auto mounted = cli("mount", "box.vxc", "--letter M --finish-change");
    ASSERT_EQ(mounted.exitCode, 0) << mounted.output;
    EXPECT_EQ(contents('M'), digests);
    EXPECT_NE(mountedCipher().find("Twofish 256"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(journal));
    unmount('M');
}

TEST_F(ContainerTools, ANewPasswordOpensTheContainerAndTheOldOneNoLonger) {
    const std::string digests = makeContainerWithFiles("box.vxc", 16);
    // tail -c +513 starts at the 513th byte and so skips the first 512, which hold the slot that
    // changes. The digest covers everything from offset 512 to the end.
    const std::string before = m_fx.shell("tail -c +513 " + m_fx.path("box.vxc") + " | sha256sum").output;
    auto changed = cli("change-password", "box.vxc", "", kPassword + "\nnew password 2\n");
    ASSERT_EQ(changed.exitCode, 0) << changed.output;
    // Only the slot changed: the data area is untouched.
    EXPECT_EQ(m_fx.shell("tail -c +513 " + m_fx.path("box.vxc") + " | sha256sum").output, before);
    // Exit code 3 is the answer to a password that opens nothing. The old one is tried while no
    // disk is mounted, so the refusal cannot be due to the container being in use.
    EXPECT_EQ(cli("mount", "box.vxc", "--letter M").exitCode, 3);
    auto mounted = cli("mount", "box.vxc", "--letter M", "new password 2\n");
    ASSERT_EQ(mounted.exitCode, 0) << mounted.output;
    EXPECT_EQ(contents('M'), digests);
    unmount('M');
}

TEST_F(ContainerTools, RefusedChangesLeaveTheContainerAsItWas) {
    (void)makeContainerWithFiles("box.vxc", 16);
    const std::string digest = m_fx.digest(m_fx.path("box.vxc"));
    auto wrong = cli("change-cipher", "box.vxc", "--cipher twofish --yes", "wrong password\n");
    EXPECT_EQ(wrong.exitCode, 3) << wrong.output;
    auto reused = cli("change-password", "box.vxc", "", kPassword + "\n" + kPassword + "\n");
    EXPECT_NE(reused.exitCode, 0) << reused.output;
    EXPECT_NE(reused.output.find("already used"), std::string::npos) << reused.output;
    auto bad = cli("change-cipher", "box.vxc", "--cipher rot13 --yes");
    // The exit codes tell the refusals apart: 3 for a wrong password, 2 for a cipher name that is
    // not known, 5 further down for a container that is mounted.
    EXPECT_EQ(bad.exitCode, 2) << bad.output;
    EXPECT_EQ(m_fx.digest(m_fx.path("box.vxc")), digest);

    // The mount is read-only so that mounting does not itself write to the file; otherwise the
    // digest after the unmount could differ with no change of cipher.
    ASSERT_EQ(cli("mount", "box.vxc", "--letter M --read-only").exitCode, 0);
    auto mounted = cli("change-cipher", "box.vxc", "--cipher twofish --yes");
    EXPECT_EQ(mounted.exitCode, 5) << mounted.output;
    unmount('M');
    EXPECT_EQ(m_fx.digest(m_fx.path("box.vxc")), digest);
    EXPECT_FALSE(std::filesystem::exists(gui::CipherChangeJournal::pathFor(m_fx.path("box.vxc"))));
}

// The creation sequence the wizard runs, on the real engine: a container, then a hidden
// subcontainer in it; both mount and keep their files.
class QuietSink : public tools::ICreationSink {
public:
    void setText(std::string_view, std::string_view) override {}
    void setPos(int) override {}
    void showProgress(bool) override {}
    bool pumpMessages() override { return true; }
    bool isCancelled() override { return false; }
    void showError(std::string_view message, std::string_view detail) override {
        errors += std::string(message) + " " + std::string(detail) + "\n";
    }
    std::string errors;
};

TEST_F(ContainerTools, TheCreationSequenceMakesAContainerAndAHiddenSubcontainer) {
    m_fx.applyEnvironment();
    engine::IDriveControl& control = *engine::getToralDriveControl();
    // The last error is read when the lambda is called, not here, so the run gets the text as it
    // stands at the moment of a failure.
    auto errorText = [] { return std::string(engine::getErrorDescription(engine::getLastError())); };

    tools::CreationSettings outer;
    outer.path = m_fx.path("made.vxc");
    outer.sizeMb = 24;
    outer.password = SecureBuffer::fromText("outer password");
    outer.letter = 'P';
    outer.fileSystem = "ext4";
    // The outer container stays unmounted, which leaves its file free for the next run. The hidden
    // run keeps mountAfter at its default, and the checks after it count on the disk being mounted
    // at H.
    outer.mountAfter = false;
    tools::autogenerateKey(outer.key, crypto::systemRandom());
    QuietSink sink;
    tools::CreationRun makeOuter(control, outer, errorText);
    ASSERT_TRUE(makeOuter.run(sink)) << sink.errors;

    tools::CreationSettings hidden;
    hidden.kind = tools::ContainerKind::Hidden;
    hidden.path = outer.path;
    hidden.sizeMb = 16;
    hidden.cipherId = CIPHER_TWOFISH256;
    hidden.password = SecureBuffer::fromText("hidden password");
    hidden.letter = 'H';
    hidden.fileSystem = "ext4";
    tools::autogenerateKey(hidden.key, crypto::systemRandom());
    tools::CreationRun makeHidden(control, hidden, errorText);
    ASSERT_TRUE(makeHidden.run(sink)) << sink.errors;
    EXPECT_EQ(makeHidden.mountedLetter(), 'H');
    ASSERT_EQ(m_fx.shell("echo inner > " + mountPoint('H') + "/secret && sync").exitCode, 0);
    unmount('H');

    // Neither mount names a letter: the disks appear at P and H, the letters given at creation.
    // The path is the same too, so the password alone decides which of the two opens.
    auto outerMount = cli("mount", "made.vxc", "", "outer password\n");
    ASSERT_EQ(outerMount.exitCode, 0) << outerMount.output;
    // Writing to the outer disk before the hidden one is mounted again checks that the outer file
    // system does not overwrite the inner file.
    ASSERT_EQ(m_fx.shell("echo outer > " + mountPoint('P') + "/visible && sync").exitCode, 0);
    auto innerMount = cli("mount", "made.vxc", "", "hidden password\n");
    ASSERT_EQ(innerMount.exitCode, 0) << innerMount.output;
    EXPECT_EQ(m_fx.readText(mountPoint('H') + "/secret"), "inner\n");
    EXPECT_EQ(m_fx.readText(mountPoint('P') + "/visible"), "outer\n");
    unmount('H');
    unmount('P');
}

bool isLocked(const std::string& path) {
    bool locked = false;
    // The call must come first, since it fills locked before && reads it. A query that fails
    // counts as not locked, so a polling caller simply tries again.
    return !platform::isFileLocked(path, locked) && locked;
}

// vaultex-cli create fills the new container under the exclusive lock the sequence takes: while
// it fills (no disk mounted yet), another holder cannot take the lock and a mount is refused as
// "in use". Once created, the lock is gone and the container mounts.
TEST_F(ContainerTools, CliCreateHoldsTheExclusiveLockWhileFilling) {
    const std::string path = m_fx.path("slow.vxc");
    // create runs in another thread so that the lock can be looked at while the fill is under way.
    // The future of std::async waits for its thread when destroyed, so a test that returns early
    // does not leave the thread using m_fx.
    auto made = std::async(std::launch::async,
                           [this] { return cli("create", "slow.vxc", "--size 96 --chunk-pause 50"); });
    bool seen = false;
    for (int i = 0; i < 600 && !seen; ++i) {
        seen = isLocked(path);
        if (!seen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // get may be called only once on a future. The one in this message is evaluated only when the
    // assertion fails and returns, so the get further down is still valid.
    ASSERT_TRUE(seen) << made.get().output;
    EXPECT_NE(m_fx.cli("list").output.find("No Vaultex disks"), std::string::npos)
        << "the lock is not the driver's";
    platform::ExclusiveFile second;
    EXPECT_EQ(platform::ExclusiveFile::open(path, second), std::errc::device_or_resource_busy);
    auto refused = cli("mount", "slow.vxc", "--letter M");
    EXPECT_EQ(refused.exitCode, 5) << refused.output;
    // The refusals above count only if create was still at work, so the lock is checked again: it
    // must have outlasted both attempts.
    EXPECT_TRUE(isLocked(path)) << "still filling";

    const CliResult done = made.get();
    ASSERT_EQ(done.exitCode, 0) << done.output;
    EXPECT_NE(done.output.find("Filling container with random data"), std::string::npos) << done.output;
    EXPECT_FALSE(isLocked(path));
    auto mounted = cli("mount", "slow.vxc", "--letter M");
    ASSERT_EQ(mounted.exitCode, 0) << mounted.output;
    unmount('M');
}

// A vaultex-cli create that fails or is stopped with Ctrl-C rolls back as the wizard's does: a
// new container is removed, and a container that was to receive a hidden subcontainer is
// exactly as it was; no disk stays mounted.
TEST_F(ContainerTools, AFailedCliCreateRollsBackLikeTheWizard) {
    auto made = cli("create", "outer.vxc", "--size 16 --no-fill --letter O");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string outer = m_fx.path("outer.vxc");
    const std::string outerDigest = m_fx.digest(outer);
    const auto outerSize = std::filesystem::file_size(outer);
    const std::string fresh = m_fx.path("new.vxc");
    // Runs create in the background and presses Ctrl-C once `ready` (a shell test) holds and a
    // second has passed: half-way through the slowed-down fill.
    auto interrupted = [this](const std::string& arguments, const std::string& ready,
                              const std::string& password = kPassword) {
        // The shell's last command is echo, so the exit code of create is only visible as status=
        // in the output. The wait for ready is bounded at 400 times 0.05 s, about 20 s.
        return m_fx.shell("echo " + shellQuote(password) + " | " + VX_CLI_PATH + " create " + arguments +
                          " --password-stdin --chunk-pause 50 2>&1 & p=$!; "
                          "for i in $(seq 400); do " +
                          ready +
                          " && break; sleep 0.05; done; sleep 1; kill -INT $p; wait $p; echo status=$?");
    };
    // This label has 24 characters against the 11 that FAT allows, so creation fails at the
    // format, when the container's file is already made and there is something to roll back.
    const std::string tooLong = " --filesystem FAT32 --label 'A LABEL TOO LONG FOR FAT'";
    struct Case {
        const char* what;
        std::function<CliResult()> create;
        int exitCode;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"format refused",
         [&] { return cli("create", "new.vxc", "--size 40 --no-fill" + tooLong); },
         1,
         {"can not format container.", "Label can be no longer than 11 characters",
          "the new container was removed."}},
        {"Ctrl-C while filling",
         [&] { return interrupted(fresh + " --size 64", "[ -e " + fresh + " ]"); },
         130,
         {"status=130", "cancelled; the new container was removed."}},
        {"hidden: format refused",
         [&] {
             return cli("create", "outer.vxc", "--hidden --size 40 --no-fill" + tooLong, "hidden words\n");
         },
         1,
         {"can not format container.", "Label can be no longer than 11 characters",
          "the container is as it was."}},
        {"hidden: Ctrl-C while filling",
         [&] {
             // The outer file exists from the start, so its growth beyond the old size is the sign
             // that the hidden fill has begun.
             return interrupted(outer + " --hidden --size 64",
                                "[ $(stat -c %s " + outer + ") -gt " + std::to_string(outerSize) + " ]",
                                "hidden words");
         },
         130,
         {"status=130", "cancelled; the container is as it was."}},
        {"hidden: the outer password",
         [&] { return cli("create", "outer.vxc", "--hidden --size 4"); },
         2,
         {"already used"}},
    };
    // The cases run in turn on the same outer.vxc, and the checks after each one show what it left
    // behind. The last case sends kPassword, the outer container's own password, which must be
    // refused since the password decides which container opens.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult r = c.create();
        if (c.exitCode == 130) {
            EXPECT_NE(r.output.find("status=130"), std::string::npos) << r.output;
        } else {
            EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        }
        for (const std::string& words : c.says) {
            EXPECT_NE(r.output.find(words), std::string::npos) << words << " in\n" << r.output;
        }
        EXPECT_FALSE(std::filesystem::exists(fresh));
        EXPECT_EQ(std::filesystem::file_size(outer), outerSize);
        EXPECT_EQ(m_fx.digest(outer), outerDigest);
        EXPECT_NE(m_fx.cli("list").output.find("No Vaultex disks"), std::string::npos);
    }
    // The outer container still opens with its own password, and the hidden one with none.
    auto mounted = cli("mount", "outer.vxc", "");
    ASSERT_EQ(mounted.exitCode, 0) << mounted.output;
    unmount('O');
    // Exit code 3 shows that the cancelled and refused runs left no header that the hidden
    // password opens.
    EXPECT_EQ(cli("mount", "outer.vxc", "", "hidden words\n").exitCode, 3);
}

} // namespace
} // namespace vx::testing
