/*
 * Wipes real files and folder trees and checks what was overwritten, deleted, spared and reported.
 * The tests first turn paths into a list of entries and then hand that list to the wipe, so one of
 * them can change the tree in between. A recording progress stores the positions and texts it
 * receives and can request a cancel. Hard links made beforehand keep the data reachable after
 * deletion, which shows whether the overwriting happened in place.
 */
#include "app/utilities/WipeEngine.h"

#include "platform/testing/BytePatterns.h"
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vx::utilities {
namespace {

namespace fs = std::filesystem;
using platform::PathKind;
using vx::testing::readFile;
using vx::testing::TempFolder;
using vx::testing::textLikeBytes;
using vx::testing::writeFile;

class RecordingProgress : public IWipeProgress {
public:
    void setCaption(std::string_view) override {}
    void setText(std::string_view text) override { texts.emplace_back(text); }
    void setRange(std::uint64_t) override {}
    void setPos(std::uint64_t position) override { positions.push_back(position); }
    void pumpMessages() override {}
    // The first cancelAfter queries answer false and later ones answer true, so the request stays
    // in force once made.
    bool isCancelled() override { return ++cancelChecks > cancelAfter; }
    void showProgress(bool) override {}
    void showSubProgress(bool) override {}
    void setSubPos(unsigned percent) override { subPositions.push_back(percent); }

    std::vector<std::string> texts;
    std::vector<std::uint64_t> positions;
    std::vector<unsigned> subPositions;
    unsigned cancelChecks = 0;
    unsigned cancelAfter = UINT32_MAX;
};

std::vector<WipeEntry> entriesOf(const std::vector<std::string>& paths) {
    std::vector<WipeEntry> entries;
    // The listing gets a progress of its own, so its cancel checks and texts do not mix with those
    // a test records for the wipe.
    RecordingProgress progress;
    EXPECT_TRUE(importWipePaths(paths, entries, progress));
    return entries;
}

// A second name for a file's data outside the wiped tree shows what the wipe wrote.
void expectOverwritten(const std::string& link, const std::vector<std::uint8_t>& before) {
    const auto after = readFile(link);
    // Equal lengths are needed before comparing by index. A failure here ends the helper but not
    // the calling test.
    ASSERT_EQ(after.size(), before.size());
    std::size_t same = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        same += after[i] == before[i] ? 1 : 0;
    }
    // Random data match the old byte about once in 256, so 4096 bytes give about 16 matches
    // against a limit of 513. The added 1 keeps the limit above zero for very short files.
    EXPECT_LT(same, before.size() / 8 + 1);
}

TEST(WipeEngineTest, PassTableHas35PassesRandomAtBothEnds) {
    EXPECT_TRUE(wipePass(0)->random);
    EXPECT_TRUE(wipePass(3)->random);
    EXPECT_EQ(wipePass(4)->value, 0x55555555u);
    EXPECT_EQ(wipePass(9)->value, 0x00000000u);
    EXPECT_EQ(wipePass(30)->value, 0xDB6DB6DBu);
    EXPECT_TRUE(wipePass(31)->random);
    EXPECT_TRUE(wipePass(34)->random);
    // Passes count from 0, so 34 is the last and 35 gives no value.
    EXPECT_FALSE(wipePass(35).has_value());
}

TEST(WipeEngineTest, SizeColumn) {
    // A size of exactly 1024 is still shown in bytes, while 1536 is 1.5 x 1024 and changes unit.
    // Two decimals hide the odd byte in 1048577.
    EXPECT_EQ(formatWipeSize(0), "");
    EXPECT_EQ(formatWipeSize(1024), "1024 bytes");
    EXPECT_EQ(formatWipeSize(1536), "1.50 KB");
    EXPECT_EQ(formatWipeSize(1048577), "1.00 MB");
    EXPECT_EQ(formatWipeSize(3221225472u), "3.00 GB");
}

TEST(WipeEngineTest, FileOfOneChunkAndOneByteIsWrittenTwicePerPassThenDeleted) {
    TempFolder dir;
    const auto data = textLikeBytes(1048577);
    writeFile(dir.path("big"), data);
    // A hard link is a second name for the same data. If the wipe wrote to a new file instead, the
    // witness would keep its old contents.
    ASSERT_EQ(::link(dir.path("big").c_str(), dir.path("witness").c_str()), 0);
    writeFile(dir.path("empty"), {});

    RecordingProgress progress;
    const WipeResult result = wipeEntries(entriesOf({dir.path("big"), dir.path("empty")}), progress);

    EXPECT_EQ(result.status, WipeResult::Status::Completed);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_FALSE(fs::exists(dir.path("big")));
    EXPECT_FALSE(fs::exists(dir.path("empty")));
    expectOverwritten(dir.path("witness"), data);
    // One sub-position per chunk written (2 x 35), then 100 for each finished file.
    ASSERT_EQ(progress.subPositions.size(), 70u + 2u);
    // Two of 70 writes are 2.86 percent, rounded down to 2. The empty file has no chunks and adds
    // just its closing 100.
    EXPECT_EQ(progress.subPositions[1], 2u);
    EXPECT_EQ(progress.subPositions[69], 100u);
    ASSERT_GE(progress.positions.size(), 2u);
    // With two entries, finishing the first gives 50 and finishing the second gives 100.
    EXPECT_EQ(progress.positions[0], 50u);
    EXPECT_EQ(progress.positions[1], 100u);
}

TEST(WipeEngineTest, ReadOnlyFileIsWiped) {
    TempFolder dir;
    const auto data = textLikeBytes(4096);
    writeFile(dir.path("locked"), data);
    ASSERT_EQ(::link(dir.path("locked").c_str(), dir.path("witness").c_str()), 0);
    // Takes away the write right, which the wipe must gain for itself. Rights belong to the data
    // and not to the name, so the witness loses it too but stays readable.
    fs::permissions(dir.path("locked"), fs::perms::owner_read | fs::perms::group_read);

    RecordingProgress progress;
    const WipeResult result = wipeEntries(entriesOf({dir.path("locked")}), progress);
    EXPECT_EQ(result.status, WipeResult::Status::Completed);
    EXPECT_FALSE(fs::exists(dir.path("locked")));
    expectOverwritten(dir.path("witness"), data);
}

TEST(WipeEngineTest, FolderTreeIsWipedWithoutFollowingLinksOut) {
    TempFolder dir;
    fs::create_directories(dir.path("tree/sub/deeper"));
    fs::create_directories(dir.path("outside/keep"));
    const auto secret = textLikeBytes(3000, 7);
    const auto precious = textLikeBytes(2000, 9);
    writeFile(dir.path("tree/a.txt"), secret);
    writeFile(dir.path("tree/sub/deeper/b.txt"), secret);
    writeFile(dir.path("outside/target.txt"), precious);
    writeFile(dir.path("outside/keep/inner.txt"), precious);
    fs::create_symlink(dir.path("outside/target.txt"), dir.path("tree/sub/link-to-file"));
    fs::create_symlink(dir.path("outside/keep"), dir.path("tree/link-to-dir"));
    // Without the write right on this folder, b.txt cannot be removed from it, so the wipe has to
    // deal with folder rights as well as file rights.
    fs::permissions(dir.path("tree/sub/deeper"), fs::perms::owner_read | fs::perms::owner_exec);

    const auto entries = entriesOf({dir.path("tree")});
    // The five are a.txt, b.txt, the two links and the tree itself. The inner folders sub and
    // deeper get no entries of their own. The tree comes last because its contents must be handled
    // before it is deleted.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.back().path, dir.path("tree"));
    EXPECT_EQ(entries.back().kind, PathKind::Directory);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const WipeEntry& e) { return e.kind == PathKind::Symlink; }),
              2);

    RecordingProgress progress;
    const WipeResult result = wipeEntries(entries, progress);
    EXPECT_EQ(result.status, WipeResult::Status::Completed);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_FALSE(fs::exists(dir.path("tree")));
    // Removing a link must leave its target alone, both for a linked file and for a file inside a
    // linked folder.
    EXPECT_EQ(readFile(dir.path("outside/target.txt")), precious);
    EXPECT_EQ(readFile(dir.path("outside/keep/inner.txt")), precious);
}

TEST(WipeEngineTest, PathsThatChangedKindAreSkippedAndReported) {
    TempFolder dir;
    fs::create_directories(dir.path("tree/sub"));
    fs::create_directories(dir.path("outside"));
    const auto precious = textLikeBytes(2000, 3);
    writeFile(dir.path("outside/victim"), precious);
    writeFile(dir.path("outside/x"), precious);
    writeFile(dir.path("tree/file"), textLikeBytes(100));
    writeFile(dir.path("tree/sub/x"), textLikeBytes(100));
    // The list is taken while these are still plain files and folders; the changes below make it
    // out of date.
    const auto entries = entriesOf({dir.path("tree")});

    // After listing: a file becomes a link out, a folder becomes a link to a folder outside.
    fs::remove(dir.path("tree/file"));
    fs::create_symlink(dir.path("outside/victim"), dir.path("tree/file"));
    fs::remove_all(dir.path("tree/sub"));
    // The listed path tree/sub/x now leads to outside/x, which is an ordinary file. Looking at the
    // last part of the path alone would not reveal the change, so the folders on the way matter
    // too.
    fs::create_symlink(dir.path("outside"), dir.path("tree/sub"));

    RecordingProgress progress;
    const WipeResult result = wipeEntries(entries, progress);
    // Skipped paths do not change the status, so a caller has to look at the failed list as well.
    EXPECT_EQ(result.status, WipeResult::Status::Completed);
    EXPECT_EQ(result.failed, (std::vector<std::string>{dir.path("tree/file"), dir.path("tree/sub/x")}));
    EXPECT_EQ(readFile(dir.path("outside/victim")), precious);
    EXPECT_EQ(readFile(dir.path("outside/x")), precious);
    // The folder itself was still a folder: deleted with the links in it, never through them.
    EXPECT_FALSE(fs::exists(dir.path("tree")));
}

TEST(WipeEngineTest, CancelDuringTheFirstFileKeepsEverything) {
    TempFolder dir;
    fs::create_directories(dir.path("tree"));
    writeFile(dir.path("tree/one"), textLikeBytes(10));
    writeFile(dir.path("tree/two"), textLikeBytes(10));

    RecordingProgress progress;
    // The fourth query of the wipe cancels. The listing has its own progress and uses up none of
    // these. The checks cover the existence of both files, not their contents.
    progress.cancelAfter = 3;
    const WipeResult result = wipeEntries(entriesOf({dir.path("tree")}), progress);
    EXPECT_EQ(result.status, WipeResult::Status::Cancelled);
    EXPECT_TRUE(fs::exists(dir.path("tree/one")));
    EXPECT_TRUE(fs::exists(dir.path("tree/two")));
}

TEST(WipeEngineTest, ImportCancelStopsAndKeepsWhatWasFound) {
    TempFolder dir;
    fs::create_directories(dir.path("tree"));
    for (const char* name : {"a", "b", "c"}) {
        writeFile(dir.path(std::string("tree/") + name), {1});
    }
    std::vector<WipeEntry> entries;
    RecordingProgress progress;
    // Two queries pass and the third cancels, so a and b are listed. The text "c" shows that a
    // name is announced before the query and that names are visited in order.
    progress.cancelAfter = 2;
    EXPECT_FALSE(importWipePaths({dir.path("tree")}, entries, progress));
    ASSERT_EQ(entries.size(), 2u); // the folder itself is not listed after a cancel
    EXPECT_EQ(progress.texts.back(), "c");
}

} // namespace
} // namespace vx::utilities
