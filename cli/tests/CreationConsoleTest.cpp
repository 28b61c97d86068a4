// vaultex-cli create's console over the creation sequence, on the fake engine: what it prints,
// the exit code of each failure, and what the rollback leaves.
#include "cli/vaultex/CreationConsole.h"

#include "cli/vaultex/ToolConsole.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <vector>

namespace vx::cli {
namespace {

using engine::testing::FakeDriveControl;
using vx::testing::readFile;
using vx::testing::TempFolder;

// The error code the fake engine reports. It lives at namespace scope so that the captureless
// lambda below can read it; SetUp clears it, which keeps one test's code out of the next.
std::uint32_t g_lastError = 0;

// Any nonzero error gets the same text, so the expected messages can end in "engine says no"
// whatever the code is. The code still matters, because the cases below expect different exit
// codes for different errors.
const engine::MountEngineFunctions& fakeEngineFunctions() {
    static const engine::MountEngineFunctions functions{
        nullptr,
        [](std::uint32_t error) { return error == 0 ? "" : "engine says no"; },
        [] { return g_lastError; },
    };
    return functions;
}

// The fake engine; a format may press Ctrl-C.
class Engine : public FakeDriveControl {
public:
    bool formatDisk(char letter, const std::string& fileSystem, const std::string& label,
                    engine::IFormatProgress* progress) override {
        // std::raise returns only after the signal handler has run, so the interrupt is already
        // recorded when the base class carries out the format. The test needs the code under test
        // to have its own SIGINT handler in place by then; the default action would end the test
        // process.
        if (interruptFormat) {
            std::raise(SIGINT); // noticed before the next step
        }
        return FakeDriveControl::formatDisk(letter, fileSystem, label, progress);
    }
    bool interruptFormat = false;
};

class CreationConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine.formatSucceeds = true;
        m_engine.unmountSucceeds = true;
        m_engine.forcedUnmountSucceeds = true;
        g_lastError = 0;
    }

    // Every call names the same box.vxc in the test's folder. A Hidden creation therefore works on
    // the container that an earlier File creation left there, and a test has to make that one
    // first. The password is what tells the two apart, since the key is generated anew on each
    // call.
    tools::CreationSettings settings(tools::ContainerKind kind, const std::string& password) {
        tools::CreationSettings s;
        s.kind = kind;
        s.path = m_dir.path("box.vxc");
        s.sizeMb = 2;
        s.password = SecureBuffer::fromText(password);
        tools::autogenerateKey(s.key, crypto::systemRandom());
        s.fileSystem = "ext4";
        s.mountAfter = false;
        s.replace = false;
        return s;
    }
    struct Outcome {
        int exitCode;
        std::string out;
        std::string err;
    };
    // Runs one creation with std::cout and std::cerr redirected into strings. The old buffers are
    // put back before the local streams are destroyed, as the global streams would otherwise point
    // at dead buffers, and gtest's own output would be swallowed.
    Outcome create(const tools::CreationSettings& s) {
        std::ostringstream out;
        std::ostringstream err;
        auto* oldOut = std::cout.rdbuf(out.rdbuf());
        auto* oldErr = std::cerr.rdbuf(err.rdbuf());
        const int code = createOnConsole("create", m_engine, s, fakeEngineFunctions());
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
        return {code, out.str(), err.str()};
    }

    Engine m_engine;
    TempFolder m_dir{"vx-cli-create"};
};

// The result line goes to standard output and the progress bars to standard error, which is why
// out can be compared as a whole while err is only searched for captions.
TEST_F(CreationConsoleTest, ADoneCreationShowsABarPerStepAndSaysWhatWasCreated) {
    const auto s = settings(tools::ContainerKind::File, "password1");
    const Outcome done = create(s);
    ASSERT_EQ(done.exitCode, kExitOk) << done.err;
    EXPECT_EQ(done.out, "Created container " + s.path + " (2 MB, AES (Rijndael)).\n");
    for (const char* caption : {"Allocating container", "Filling container with random data",
                                "Mounting container", "Formatting container", "Unmounting container"}) {
        EXPECT_NE(done.err.find(caption), std::string::npos) << caption << "\n" << done.err;
    }
    EXPECT_NE(done.err.find("100%"), std::string::npos) << done.err;
    // The file is 512 bytes longer than the 2 MB asked for.
    EXPECT_EQ(std::filesystem::file_size(s.path), 512u + 2 * tools::kMegabyte);
    EXPECT_TRUE(m_engine.mounts.empty());

    // Continues with the file made above: the hidden subcontainer goes into it, under a password
    // that does not open the outer one. Reusing "password1" here would be refused, as the last
    // case of the failure table shows.
    auto hidden = settings(tools::ContainerKind::Hidden, "hidden-password");
    hidden.mountAfter = true;
    hidden.letter = 'H';
    const Outcome inner = create(hidden);
    ASSERT_EQ(inner.exitCode, kExitOk) << inner.err;
    // rfind with position 0 tests for a prefix. The whole text is not compared because a line
    // about the mount follows, and the mount point in it is not fixed here.
    EXPECT_EQ(inner.out.rfind(
                  "Created hidden subcontainer in slot 1 of " + s.path + " (2 MB, AES (Rijndael)).\n", 0),
              0u)
        << inner.out;
    EXPECT_NE(inner.out.find("Mounted as H: at "), std::string::npos) << inner.out;
}

// What goes wrong in a case of the table below.
enum class Fault { MountRefused, FormatRefused, UnmountRefused, CtrlCWhileFormatting, None };

// Each failure: its message and exit code, and the rollback's result. A new container is
// removed; a container that was to receive a hidden subcontainer is exactly as it was.
TEST_F(CreationConsoleTest, AFailedCreationSaysWhyAndRollsBack) {
    using tools::ContainerKind;
    const std::string removed = "vaultex-cli create: the new container was removed.\n";
    const std::string asItWas = "vaultex-cli create: the container is as it was.\n";
    // One failing creation. engineError is what the fake engine reports as its last error, and
    // says lists the texts expected on standard error, in that order.
    struct Case {
        const char* what;
        ContainerKind kind;
        Fault fault;
        std::uint32_t engineError;
        int exitCode;
        std::vector<std::string> says;
    };
    // The exit code follows the cause and not the step: a letter in use and a busy disk both give
    // kExitInUse though one stops the mount and the other the unmount, while a failed format gives
    // kExitFailed.
    const Case cases[] = {
        {"format refused",
         ContainerKind::File,
         Fault::FormatRefused,
         engine::kErrorFormatFailed,
         kExitFailed,
         {"vaultex-cli create: can not format container. engine says no\n", removed}},
        {"mount refused, the letter taken meanwhile",
         ContainerKind::File,
         Fault::MountRefused,
         engine::kErrorLetterInUse,
         kExitInUse,
         {"vaultex-cli create: can not mount the container. engine says no\n", removed}},
        {"Ctrl-C while formatting",
         ContainerKind::File,
         Fault::CtrlCWhileFormatting,
         engine::kErrorFormatCancelled,
         kExitInterrupted,
         {"vaultex-cli create: cancelled; the new container was removed.\n"}},
        {"the disk cannot be unmounted at the end",
         ContainerKind::File,
         Fault::UnmountRefused,
         engine::kErrorDiskBusy,
         kExitInUse,
         {"vaultex-cli create: can not unmount the new container. engine says no\n",
          "vaultex-cli create: the new container stays mounted as A: (it could not be unmounted).\n"}},
        {"hidden: format refused",
         ContainerKind::Hidden,
         Fault::FormatRefused,
         engine::kErrorFormatFailed,
         kExitFailed,
         {"vaultex-cli create: can not format container. engine says no\n", asItWas}},
        {"hidden: Ctrl-C while formatting",
         ContainerKind::Hidden,
         Fault::CtrlCWhileFormatting,
         engine::kErrorFormatCancelled,
         kExitInterrupted,
         {"vaultex-cli create: cancelled; the container is as it was.\n"}},
        {"hidden: the password opens the outer container",
         ContainerKind::Hidden,
         Fault::None,
         0,
         kExitUsage,
         {"vaultex-cli create: password you entered is already used in this container. Nothing was "
          "changed.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one path, and the refused unmount leaves its container behind, so each
        // case starts by deleting the file. Removing a file that does not exist is not an error
        // for std::filesystem::remove.
        std::filesystem::remove(m_dir.path("box.vxc"));
        m_engine.mounts.clear(); // what the case before left mounted
        const bool hidden = c.kind == ContainerKind::Hidden;
        std::vector<std::uint8_t> outer;
        // A hidden case first needs an outer container, built while the fake engine still succeeds
        // at everything. Its bytes are kept so that the rollback can be checked against them;
        // random filling is left out because the comparison needs no particular content.
        if (hidden) {
            auto made = settings(ContainerKind::File, "outer-password");
            made.fillRandom = false;
            ASSERT_EQ(create(made).exitCode, kExitOk);
            outer = readFile(made.path);
        }
        m_engine.mounts.clear();
        // The fault is switched on only now, after the outer container exists. Set any earlier, it
        // would make the preparation fail instead of the creation being tested.
        m_engine.mountSucceeds = c.fault != Fault::MountRefused;
        m_engine.formatSucceeds = c.fault != Fault::FormatRefused;
        m_engine.unmountSucceeds = c.fault != Fault::UnmountRefused;
        // The forced unmount has to fail along with the plain one, so that the disk really is
        // still mounted at the end, as the expected message says.
        m_engine.forcedUnmountSucceeds = c.fault != Fault::UnmountRefused;
        m_engine.interruptFormat = c.fault == Fault::CtrlCWhileFormatting;
        g_lastError = c.engineError;
        // Fault::None is the case where the engine does nothing wrong: the refusal has to come
        // from the password alone, so the hidden subcontainer is given the one that opens the
        // outer container.
        const auto s = settings(c.kind, c.fault == Fault::None ? "outer-password" : "new password");
        const Outcome failed = create(s);
        EXPECT_EQ(failed.exitCode, c.exitCode) << failed.err;
        EXPECT_TRUE(failed.out.empty()) << failed.out;
        // Each search starts where the previous match ended, so the texts must appear in the
        // listed order. For a refused format, the reason has to come before the line about the
        // rollback. After a miss the position stays put and the remaining texts are still checked.
        std::size_t at = 0;
        for (const std::string& words : c.says) {
            const std::size_t found = failed.err.find(words, at);
            EXPECT_NE(found, std::string::npos) << words << "in\n" << failed.err;
            at = found == std::string::npos ? at : found + words.size();
        }
        // Three end states are possible: a container that could not be unmounted keeps its file, a
        // host of a hidden subcontainer must match its earlier bytes exactly, and any other new
        // container must be gone.
        if (c.fault == Fault::UnmountRefused) {
            EXPECT_TRUE(std::filesystem::exists(s.path)) << "a mounted container is kept";
        } else if (hidden) {
            EXPECT_TRUE(readFile(s.path) == outer);
        } else {
            EXPECT_FALSE(std::filesystem::exists(s.path));
        }
        // Needed before the next round, because a hidden case builds its outer container before it
        // sets its own flags. After the refused unmount, for example, the next case's preparation
        // would fail without this reset.
        m_engine.mountSucceeds = true;
        m_engine.formatSucceeds = true;
        m_engine.unmountSucceeds = true;
        m_engine.forcedUnmountSucceeds = true;
        m_engine.interruptFormat = false;
    }
}

TEST_F(CreationConsoleTest, AnExistingFileIsNotReplacedWithoutForce) {
    auto s = settings(tools::ContainerKind::File, "password1");
    {
        std::ofstream out(s.path, std::ios::binary);
        out << "kept";
    }
    const Outcome refused = create(s);
    EXPECT_EQ(refused.exitCode, kExitFailed);
    // The rollback may remove only what the creation itself made. Here the file was there before,
    // so no message may speak of a removal, and the four bytes must survive.
    EXPECT_EQ(refused.err.find("removed"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("vaultex-cli create: can not create container.\n"), std::string::npos)
        << refused.err;
    const auto kept = readFile(s.path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "kept");

    // The same settings now pass with replace set, and the size shows that the four-byte file has
    // given way to a full container.
    s.replace = true;
    EXPECT_EQ(create(s).exitCode, kExitOk);
    EXPECT_EQ(std::filesystem::file_size(s.path), 512u + 2 * tools::kMegabyte);
}

} // namespace
} // namespace vx::cli
