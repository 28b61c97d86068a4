/*
 * Drives creation runs against the fake engine and files in a temporary folder, and checks both
 * what a RecordingSink was shown and what the file and the engine's lists hold afterwards. A test
 * gets its CreationSettings from settings(), adjusts them and runs them through create(), or
 * builds the CreationRun itself when it has to ask the run about its state. The sink also plays
 * the user, because it can raise its cancelled flag at a chosen text or position. The failure
 * tests share one demand: the disk ends up as it was before the run.
 */
#include "app/tools/CreationSequence.h"

#include "app/container/ContainerHeader.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"
#include "platform/system/ExclusiveFile.h"
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace vx::tools {
namespace {

using engine::testing::FakeDriveControl;
using vx::testing::readFile;

// A step sink that records what the steps show and can cancel at a given text or position.
class RecordingSink : public ICreationSink {
public:
    void beginStep(std::string_view caption) override { captions.emplace_back(caption); }
    // The suffix is recorded but not compared, so cancelAt matches whatever the suffix says. The
    // flag stays set afterwards, and pumpMessages() and isCancelled() pass it on to the run.
    void setText(std::string_view text, std::string_view suffix) override {
        texts.emplace_back(std::string(text) + std::string(suffix));
        if (!cancelAt.empty() && text == cancelAt) {
            cancelled = true;
        }
    }
    // The hook runs after the position is stored and while the step is still at work, so a test
    // can look at the disk or cancel from inside the step.
    void setPos(int percent) override {
        positions.push_back(percent);
        if (onPos) {
            onPos(percent);
        }
    }
    void showProgress(bool) override {}
    bool pumpMessages() override { return !cancelled; }
    bool isCancelled() override { return cancelled; }
    // A detail is joined to the message with a bar, as in "Can not format container|engine says
    // no"; without one the message stands alone.
    void showError(std::string_view message, std::string_view detail) override {
        errors.emplace_back(std::string(message) + (detail.empty() ? "" : "|" + std::string(detail)));
    }

    std::vector<std::string> captions;
    std::vector<std::string> texts;
    std::vector<int> positions;
    std::vector<std::string> errors;
    std::string cancelAt;
    std::function<void(int)> onPos;
    bool cancelled = false;
};

// The fake engine, also noting whether the container was locked when the driver was asked to
// mount it, and stopping a format whose progress answers "cancel".
class LockNotingEngine : public FakeDriveControl {
public:
    bool mountDisk(char letter, std::uint64_t dataSize, std::uint32_t cipherId, std::string_view password,
                   std::span<const std::uint8_t, kKeyMaterialSize> key, bool isFile, std::uint64_t dataOffset,
                   bool readOnly, const std::string& containerPath) override {
        bool locked = true;
        // isFileLocked() returns something that tests true on failure, so a query that fails is
        // noted as not locked. The note is made before the base class mounts, at the moment when
        // the driver would take over.
        lockedAtMount = !platform::isFileLocked(containerPath, locked) && locked;
        return FakeDriveControl::mountDisk(letter, dataSize, cipherId, password, key, isFile, dataOffset,
                                           readOnly, containerPath);
    }
    // Asks the progress once, at 50 percent. A refusal returns false before the base class is
    // reached, so the caller sees the same result as for a failed format and has to tell the two
    // apart by itself.
    bool formatDisk(char letter, const std::string& fileSystem, const std::string& label,
                    engine::IFormatProgress* progress) override {
        if (progress != nullptr && !progress->onPercent(50)) {
            return false;
        }
        return FakeDriveControl::formatDisk(letter, fileSystem, label, progress);
    }
    // Starts as true, so that a test expecting false fails if mountDisk() was not called.
    bool lockedAtMount = true;
};

class CreationSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine.formatSucceeds = true;
        m_engine.unmountSucceeds = true;
    }

    // The name is joined to the test folder, so a hidden container is given the outer file's name
    // and is made inside that file. Password and confirmation are equal, and the key is drawn anew
    // for each call.
    CreationSettings settings(ContainerKind kind, const std::string& name, const std::string& password) {
        CreationSettings s;
        s.kind = kind;
        s.path = m_dir + "/" + name;
        s.sizeMb = 3;
        s.password = SecureBuffer::fromText(password);
        s.confirmation = SecureBuffer::fromText(password);
        autogenerateKey(s.key, crypto::systemRandom());
        return s;
    }

    bool create(const CreationSettings& s, RecordingSink& sink) {
        // The third argument supplies the reason that comes back as the detail of the mount and
        // format errors.
        CreationRun run(m_engine, s, [] { return std::string("engine says no"); });
        return run.run(sink);
    }
    // An unfilled container opening with "outer-password", to receive hidden subcontainers.
    CreationSettings makeOuter(const std::string& name) {
        CreationSettings outer = settings(ContainerKind::File, name, "outer-password");
        outer.fillRandom = false;
        RecordingSink sink;
        // A failure here does not stop the calling test, so callers check that the file exists
        // before they go on.
        EXPECT_TRUE(create(outer, sink));
        return outer;
    }
    bool locked(const std::string& path) {
        bool held = false;
        EXPECT_FALSE(platform::isFileLocked(path, held));
        return held;
    }

    LockNotingEngine m_engine;
    vx::testing::TempFolder m_folder{"vx-create"};
    std::string m_dir = m_folder.path();
};

TEST_F(CreationSequenceTest, EachKindHasItsStepsInOrder) {
    struct Case {
        ContainerKind kind;
        bool fill;
        bool mountAfter;
        std::vector<std::string> captions;
    };
    // The mount step is there even when the container is not to stay mounted, because the format
    // works on a mounted disk; an unmount step then closes the list. The RAM container has neither
    // a fill nor an unmount step, although its case asks for the fill and not for staying mounted.
    const Case cases[] = {
        {ContainerKind::File,
         true,
         true,
         {"Allocating container", "Filling container with random data", "Mounting container",
          "Formatting container"}},
        {ContainerKind::File,
         false,
         false,
         {"Allocating container", "Mounting container", "Formatting container", "Unmounting container"}},
        {ContainerKind::Ram, true, false, {"Allocating RAM container", "Formatting container"}},
        {ContainerKind::Hidden,
         true,
         false,
         {"Allocating subcontainer", "Filling subcontainer with random data", "Mounting subcontainer",
          "Formatting subcontainer", "Unmounting subcontainer"}},
    };
    for (const Case& c : cases) {
        CreationSettings s;
        s.kind = c.kind;
        s.fillRandom = c.fill;
        s.mountAfter = c.mountAfter;
        // The steps are laid out without running anything, so these settings need no path, size or
        // password.
        CreationRun run(m_engine, s);
        std::vector<std::string> captions;
        for (const CreationStep& step : run.steps()) {
            captions.emplace_back(step.caption);
        }
        EXPECT_EQ(captions, c.captions);
    }
}

TEST_F(CreationSequenceTest, AContainerFileIsAllocatedFilledMountedFormattedAndUnmounted) {
    CreationSettings s = settings(ContainerKind::File, "new.vxc", "password1");
    s.letter = 'K';
    s.mountAfter = false;
    s.fileSystem = "ext4";
    s.label = "MINE";
    RecordingSink sink;
    ASSERT_TRUE(create(s, sink)) << (sink.errors.empty() ? "" : sink.errors[0]);
    EXPECT_TRUE(sink.errors.empty());
    const auto bytes = readFile(s.path);
    ASSERT_EQ(bytes.size(), 512u + 3 * kMegabyte);
    // The data area is random, not the zeros of a fresh file.
    EXPECT_GT(std::count(bytes.begin() + 512, bytes.end(), 0), 0);
    // Random bytes are zero about once in 256, so a limit of one in 128 allows twice the expected
    // number, while a data area left as zeros would be far above it.
    EXPECT_LT(std::count(bytes.begin() + 512, bytes.end(), 0),
              static_cast<std::ptrdiff_t>(3 * kMegabyte / 128));

    gui::ContainerHeader header(m_engine);
    ASSERT_TRUE(header.openAnySlot(s.path, "password1"));
    EXPECT_EQ(header.dataOffset(), 512u);
    EXPECT_EQ(header.dataSize(), 3 * kMegabyte);
    EXPECT_EQ(header.defaultLetter(), 'K');
    // The slot must give back the very key from the settings, since a later mount has only the
    // file to take it from.
    EXPECT_TRUE(std::equal(header.key().begin(), header.key().end(), s.key.data()));
    ASSERT_EQ(m_engine.formats.size(), 1u);
    EXPECT_EQ(m_engine.formats[0], "K ext4 MINE");
    EXPECT_TRUE(m_engine.mounts.empty()); // unmounted again
    EXPECT_NE(std::find(sink.texts.begin(), sink.texts.end(), "Creating file system structure"),
              sink.texts.end());
}

TEST_F(CreationSequenceTest, ACancelledOrFailedCreationRemovesTheNewFile) {
    struct Case {
        const char* what;
        std::string cancelAt;
        bool formatSucceeds;
        bool mountSucceeds;
        std::string error;
    };
    // The mount message arrives with its %s still in place and the reason as a separate detail, so
    // putting the two together is left to the sink. The cancelled cases expect no error, as the
    // user already knows.
    const Case cases[] = {
        {"cancel while allocating", "Creating file container...", true, true, ""},
        {"cancel while filling", "Filling container with random data...", true, true, ""},
        {"mount fails", "", true, false, "Error occured while mounting container\r\n%s|engine says no"},
        {"format fails, with why", "", false, true, "Can not format container|engine says no"},
    };
    for (const Case& c : cases) {
        m_engine.formatSucceeds = c.formatSucceeds;
        m_engine.mountSucceeds = c.mountSucceeds;
        // The same name serves all four cases, so a case finds the place empty because the one
        // before removed its file.
        CreationSettings s = settings(ContainerKind::File, "gone.vxc", "password1");
        RecordingSink sink;
        // This has to equal the text of the step, dots included; otherwise the run would go
        // through and the check for failure below would fail.
        sink.cancelAt = c.cancelAt;
        EXPECT_FALSE(create(s, sink)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(s.path)) << c.what;
        // In the last case the container was already mounted when the format failed, so the undo
        // has to unmount it as well as remove the file.
        EXPECT_TRUE(m_engine.mounts.empty()) << c.what;
        if (c.error.empty()) {
            EXPECT_TRUE(sink.errors.empty()) << c.what;
        } else {
            ASSERT_EQ(sink.errors.size(), 1u) << c.what;
            EXPECT_EQ(sink.errors[0], c.error) << c.what;
        }
    }
}

TEST_F(CreationSequenceTest, AHiddenSubcontainerGoesAfterTheOuterDataAndOpensWithItsOwnPassword) {
    const CreationSettings outer = makeOuter("outer.vxc");
    ASSERT_TRUE(std::filesystem::exists(outer.path));
    // The end of the outer file, 512 bytes plus 3 MB of data, is where the hidden data has to
    // begin.
    const auto outerLength = std::filesystem::file_size(outer.path);

    CreationSettings hidden = settings(ContainerKind::Hidden, "outer.vxc", "hidden-password");
    hidden.sizeMb = 2;
    RecordingSink sink;
    ASSERT_TRUE(create(hidden, sink)) << (sink.errors.empty() ? "" : sink.errors[0]);
    // The growth is just the 2 MB of hidden data, so the new slot takes its place within the
    // length that the file already had.
    EXPECT_EQ(std::filesystem::file_size(outer.path), outerLength + 2 * kMegabyte);

    gui::ContainerHeader inner(m_engine);
    ASSERT_TRUE(inner.openAnySlot(outer.path, "hidden-password"));
    // The outer container keeps slot 0, and the password alone decides which of the two is opened.
    EXPECT_NE(inner.currentSlot(), 0);
    EXPECT_EQ(inner.dataOffset(), outerLength);
    gui::ContainerHeader outerHeader(m_engine);
    ASSERT_TRUE(outerHeader.openAnySlot(outer.path, "outer-password"));
    EXPECT_EQ(outerHeader.currentSlot(), 0);
    ASSERT_FALSE(m_engine.mounts.empty());
    // The latest mount is the hidden one; an outer container still in the list would stand before
    // it.
    EXPECT_EQ(m_engine.mounts.back().dataOffset, outerLength);
}

TEST_F(CreationSequenceTest, AFailedHiddenCreationLeavesTheOuterContainerExactlyAsItWas) {
    const CreationSettings outer = makeOuter("outer.vxc");
    ASSERT_TRUE(std::filesystem::exists(outer.path));
    // One copy serves for the three cases, so anything that one case left behind would make the
    // next ones fail too.
    const auto before = readFile(outer.path);

    struct Case {
        const char* what;
        std::string password;
        std::string cancelAt;
        bool formatSucceeds;
        std::string error;
    };
    // A slot is found by its password, so two slots with the same one could not be told apart; the
    // first case expects a refusal for that reason.
    const Case cases[] = {
        {"password already used", "outer-password", "", true,
         "Password you entered is already used in this container"},
        {"cancel while filling", "hidden-password", "Filling container with random data...", true, ""},
        {"format fails, with why", "hidden-password", "", false, "Can not format container|engine says no"},
    };
    for (const Case& c : cases) {
        m_engine.formatSucceeds = c.formatSucceeds;
        CreationSettings hidden = settings(ContainerKind::Hidden, "outer.vxc", c.password);
        RecordingSink sink;
        sink.cancelAt = c.cancelAt;
        EXPECT_FALSE(create(hidden, sink)) << c.what;
        // Comparing the whole file covers its length too: an undo has to cut off the added data
        // and also put back the bytes of the slot.
        EXPECT_TRUE(readFile(outer.path) == before) << c.what;
        if (!c.error.empty()) {
            ASSERT_EQ(sink.errors.size(), 1u) << c.what;
            EXPECT_EQ(sink.errors[0], c.error) << c.what;
        }
    }
}

TEST_F(CreationSequenceTest, ARamContainerIsMountedFromMemory) {
    // An empty name still gives a path, the test folder with a slash. The mount below has to show
    // none, so a RAM container must not pass on the path from its settings.
    CreationSettings s = settings(ContainerKind::Ram, "", "");
    s.cipherId = CIPHER_NONE;
    s.letter = 'R';
    RecordingSink sink;
    ASSERT_TRUE(create(s, sink));
    ASSERT_EQ(m_engine.mounts.size(), 1u);
    const auto& mount = m_engine.mounts[0];
    EXPECT_EQ(mount.letter, 'R');
    EXPECT_FALSE(mount.isFile);
    // A RAM container has no slot in front of its data, so the offset is 0 and not 512.
    EXPECT_EQ(mount.dataOffset, 0u);
    EXPECT_EQ(mount.dataSize, 3 * kMegabyte);
    EXPECT_TRUE(mount.path.empty());
}

TEST(CreationMessages, EachHasATextOfItsOwnThatFindsItAgain) {
    std::set<std::string> texts;
    // Counts on the message values running from 0 without gaps up to kCreationMessageCount.
    for (int i = 0; i < kCreationMessageCount; ++i) {
        const auto message = static_cast<CreationMessage>(i);
        const std::string text = creationMessageText(message);
        EXPECT_FALSE(text.empty()) << i;
        // insert() reports false for a text already in the set; two messages with one text could
        // not both be found again from it.
        EXPECT_TRUE(texts.insert(text).second) << text;
        EXPECT_EQ(creationMessageOf(text), message) << text;
    }
    EXPECT_EQ(creationMessageOf("Something else"), std::nullopt);
}

TEST_F(CreationSequenceTest, RunAnnouncesEachStepByItsCaption) {
    CreationSettings s = settings(ContainerKind::File, "steps.vxc", "password1");
    s.mountAfter = false;
    RecordingSink sink;
    ASSERT_TRUE(create(s, sink));
    // The fifth caption is there because mountAfter is false: the closing unmount is a step of its
    // own.
    EXPECT_EQ(sink.captions, (std::vector<std::string>{
                                 "Allocating container", "Filling container with random data",
                                 "Mounting container", "Formatting container", "Unmounting container"}));
    // The fill ends at 100%.
    EXPECT_EQ(sink.positions.back(), 100);
}

TEST_F(CreationSequenceTest, TheRunPasswordIsStretchedOnceForAllocationAndMount) {
    CreationSettings s = settings(ContainerKind::File, "once.vxc", "password1");
    s.fillRandom = false;
    RecordingSink sink;
    ASSERT_TRUE(create(s, sink));
    // The allocation needs the password for the slot and the mount needs it for the driver; if
    // both stretched it, the count would be 2.
    EXPECT_EQ(m_engine.preparedKeys, 1);
}

TEST_F(CreationSequenceTest, TheNewContainerIsLockedWhileFilledAndLetGoBeforeTheMount) {
    for (const ContainerKind kind : {ContainerKind::File, ContainerKind::Hidden}) {
        const bool hidden = kind == ContainerKind::Hidden;
        SCOPED_TRACE(hidden ? "hidden" : "file");
        if (hidden) {
            // The round for the file kind removed lock.vxc at its end, so the outer container is
            // made anew here.
            ASSERT_TRUE(std::filesystem::exists(makeOuter("lock.vxc").path));
        }
        CreationSettings s = settings(kind, "lock.vxc", hidden ? "hidden-password" : "password1");
        std::vector<bool> heldWhileFilling;
        RecordingSink sink;
        sink.onPos = [&](int) {
            // Matches a caption that begins with "Filling", which fits both the container and the
            // subcontainer wording. A step has to be announced before the first position, since
            // back() needs an entry.
            if (sink.captions.back().rfind("Filling", 0) == 0) {
                heldWhileFilling.push_back(locked(s.path));
            }
        };
        // Set after makeOuter(), because the mount in there writes the flag too.
        m_engine.lockedAtMount = true;
        ASSERT_TRUE(create(s, sink)) << (sink.errors.empty() ? "" : sink.errors[0]);
        // Without this check, a fill that reported no position would pass the count below
        // unnoticed.
        ASSERT_FALSE(heldWhileFilling.empty());
        EXPECT_EQ(std::count(heldWhileFilling.begin(), heldWhileFilling.end(), false), 0);
        EXPECT_FALSE(m_engine.lockedAtMount) << "the driver takes its own lock";
        // The fake engine holds no lock on a mounted file, so a lock found here would be one that
        // the run had kept.
        EXPECT_FALSE(locked(s.path));
        // The file container stays mounted after its creation: free its letter for the next.
        EXPECT_TRUE(m_engine.unmountAll(true));
        std::filesystem::remove(s.path);
    }
}

TEST_F(CreationSequenceTest, AnotherHolderOfTheLockStopsAHiddenCreationAndTheOuterStaysAsItWas) {
    const CreationSettings outer = makeOuter("held.vxc");
    ASSERT_TRUE(std::filesystem::exists(outer.path));
    const auto before = readFile(outer.path);
    platform::ExclusiveFile holder; // as a mounted container's driver holds it
    ASSERT_FALSE(platform::ExclusiveFile::open(outer.path, holder));

    CreationSettings hidden = settings(ContainerKind::Hidden, "held.vxc", "hidden-password");
    RecordingSink sink;
    // The run has to notice the lock before it appends data or writes a slot, so that there is
    // nothing to put back.
    EXPECT_FALSE(create(hidden, sink));
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], creationMessageText(CreationMessage::SourceContainerUsed));
    holder.close();
    EXPECT_TRUE(readFile(outer.path) == before);
}

TEST_F(CreationSequenceTest, WithoutReplaceAnExistingFileIsLeftAlone) {
    CreationSettings s = settings(ContainerKind::File, "taken.vxc", "password1");
    s.replace = false;
    {
        // The block closes the stream, so the text is in the file before the run starts.
        std::ofstream out(s.path, std::ios::binary);
        out << "somebody's file";
    }
    RecordingSink sink;
    EXPECT_FALSE(create(s, sink));
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], creationMessageText(CreationMessage::CanNotCreateContainer));
    // An undo may remove only what the run itself made; this file was there before, so it has to
    // survive the failure as well.
    const auto kept = readFile(s.path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "somebody's file");
}

TEST_F(CreationSequenceTest, ACancelBetweenStepsOrDuringTheFormatRollsBackWithoutAnError) {
    struct Case {
        const char* what;
        bool cancelAsTheFillEnds;
        std::string cancelAt;
    };
    // The first case cancels where one step has just finished its work, the second while the
    // engine is formatting, with the container already mounted.
    const Case cases[] = {
        {"cancelled as the fill ends, before the mount", true, ""},
        {"cancelled while formatting", false, "Formatting container..."},
    };
    for (const Case& c : cases) {
        CreationSettings s = settings(ContainerKind::File, "stopped.vxc", "password1");
        RecordingSink sink;
        if (c.cancelAsTheFillEnds) {
            sink.onPos = [&sink](int percent) {
                // Assigned at each position: false for the fill's values below 100 and true at
                // 100, so the fill completes and the run meets the flag before it mounts.
                sink.cancelled = sink.captions.back().rfind("Filling", 0) == 0 && percent == 100;
            };
        }
        // In the second case the flag is already up when formatDisk() asks at 50 percent, so the
        // engine returns false. The run has to take that as a cancel and not as a failed format,
        // and show no error.
        sink.cancelAt = c.cancelAt;
        // Built here and not through create(), so that madeSomething() and undone() can be asked
        // after the run.
        CreationRun run(m_engine, s);
        EXPECT_FALSE(run.run(sink)) << c.what;
        EXPECT_TRUE(sink.errors.empty()) << c.what << ": " << (sink.errors.empty() ? "" : sink.errors[0]);
        EXPECT_FALSE(std::filesystem::exists(s.path)) << c.what;
        EXPECT_TRUE(m_engine.mounts.empty()) << c.what;
        EXPECT_TRUE(run.madeSomething()) << c.what;
        EXPECT_TRUE(run.undone()) << c.what;
    }
}

TEST_F(CreationSequenceTest, AFailureBeforeAnythingIsMadeLeavesNothingToUndo) {
    CreationSettings s = settings(ContainerKind::File, "keyed.vxc", "password1");
    // No such file exists, so the run fails on the keyfile before it creates the container.
    s.keyfile = m_dir + "/no-such.key";
    RecordingSink sink;
    CreationRun run(m_engine, s);
    EXPECT_FALSE(run.run(sink));
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], creationMessageText(CreationMessage::InvalidKeyfile));
    EXPECT_FALSE(run.madeSomething());
    // undone() is true here as well, so on its own it does not tell that something was made and
    // removed; madeSomething() makes the difference.
    EXPECT_TRUE(run.undone());
    EXPECT_FALSE(std::filesystem::exists(s.path));
}

} // namespace
} // namespace vx::tools
