/*
 * Tests the desktop program's logic without a window: start arguments, command states, the disk
 * list, mount settings, container protection and mounting. Where an engine is needed,
 * FakeDesktopEngine takes its place: a test sets its disks or taken letters, runs the code, then
 * reads back what the engine recorded, such as mounts, attempts and protected files. The process
 * test works differently, as it forks a real child and looks for it in the running system.
 */
#include "app/core/ContainerProtector.h"
#include "app/core/DiskList.h"
#include "app/core/MainCommands.h"
#include "app/core/MountAttempt.h"
#include "app/core/MountOptions.h"
#include "app/core/StartOptions.h"
#include "libs/MountEngine/testing/FakeDesktopEngine.h"
#include "platform/registry/RegistryStore.h"
#include "platform/system/OpenFileHolders.h"
#include "platform/testing/TempFolder.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::gui {
namespace {

namespace fs = std::filesystem;
using vx::testing::TempFolder;

TEST(StartOptions, SwitchesAreExactWordsWithADashOrASlashAndTheRestNamesAContainer) {
    struct Case {
        std::vector<std::string> arguments;
        bool minimize;
        bool sleep;
        std::string containerFile;
    };
    // "/" alone is too short to hold a switch word, so it counts as a path, while "-MINIMIZE" and
    // "--minimize" start with a dash and are dropped. "minimize" without a prefix is a container
    // name.
    const Case cases[] = {
        {{}, false, false, ""},
        {{"-minimize"}, true, false, ""},
        {{"/minimize"}, true, false, ""},
        {{"-MINIMIZE"}, false, false, ""},
        {{"-minimized"}, false, false, ""},
        {{"minimize"}, false, false, "minimize"},
        {{"--minimize"}, false, false, ""},
        {{"-sleep", "/minimize", "/home/u/a.vxc"}, true, true, "/home/u/a.vxc"},
        {{"box.vxc", "/media/u/stick/b c.vxc"}, false, false, "/media/u/stick/b c.vxc"},
        {{"-x", "/"}, false, false, "/"},
    };
    for (const auto& c : cases) {
        const auto options = parseStartOptions(c.arguments);
        EXPECT_EQ(options.minimize, c.minimize) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(options.sleep, c.sleep) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(options.containerFile, c.containerFile) << ::testing::PrintToString(c.arguments);
    }
}

TEST(MainCommands, EveryFixedCommandsEnabledState) {
    CommandState none;
    CommandState selected;
    selected.diskSelected = true;
    selected.diskCount = 1;
    CommandState everything = selected;
    everything.selectedDiskCanBeFavorite = true;
    everything.defragmenterAvailable = true;
    everything.favoriteSelected = true;
    everything.favoriteCount = 3;
    everything.languageCount = 2;
    // Many favourites and languages must not reach into the fixed commands.
    CommandState longLists = none;
    longLists.favoriteCount = 20000;
    longLists.languageCount = 20000;

    struct Case {
        int command;
        bool withNothing;
        bool withSelection;
        bool withEverything;
    };
    const Case cases[] = {
        {kCmdCreateContainer, true, true, true},
        {kCmdCreateFlashContainer, true, true, true},
        {kCmdEditContainer, true, true, true},
        {kCmdBackupHeader, true, true, true},
        {kCmdRestoreHeader, true, true, true},
        {kCmdExpertMode, true, true, true},
        {kCmdQuit, true, true, true},
        {kCmdExplore, false, true, true},
        {kCmdFormat, false, true, true},
        {kCmdDefragment, false, false, true},
        {kCmdProperties, false, true, true},
        {kCmdAddToFavorites, false, false, true},
        {kCmdMount, true, true, true},
        {kCmdUnmount, false, true, true},
        {kCmdUnmountAll, false, true, true},
        {kCmdOrganizeFavorites, true, true, true},
        {kCmdEncryptFile, true, true, true},
        {kCmdDecryptFile, true, true, true},
        {kCmdTextEncrypter, true, true, true},
        {kCmdPasswordGenerator, true, true, true},
        {kCmdWipeManager, true, true, true},
        {kCmdOptions, true, true, true},
        {kCmdContents, true, true, true},
        {kCmdFeedback, true, true, true},
        {kCmdHomePage, true, true, true},
        {kCmdCheckUpdates, true, true, true},
        {kCmdAbout, true, true, true},
        {kCmdShow, true, true, true},
        {kCmdMountFavorite, false, false, true},
        {kCmdEditFavorite, true, true, true},
        {kCmdRemoveFavorite, false, false, true},
        {kCmdClearFavorites, true, true, true},
        {kCmdAddFavoriteFile, true, true, true},
    };
    // Collects the commands of the table so that the loop over kCommandRules can fail for a rule
    // that has no row here. A new rule therefore needs a new row.
    std::set<int> covered;
    for (const auto& c : cases) {
        covered.insert(c.command);
        EXPECT_EQ(isCommandEnabled(c.command, none), c.withNothing) << c.command;
        EXPECT_EQ(isCommandEnabled(c.command, selected), c.withSelection) << c.command;
        EXPECT_EQ(isCommandEnabled(c.command, everything), c.withEverything) << c.command;
        EXPECT_EQ(isCommandEnabled(c.command, longLists), c.withNothing) << c.command;
    }
    std::set<int> ruled;
    for (const auto& rule : kCommandRules) {
        EXPECT_TRUE(ruled.insert(rule.command).second) << rule.command << " has two rules";
        EXPECT_TRUE(covered.count(rule.command) == 1) << rule.command << " has no row";
        // Fixed commands must stay below the first language number, or a rule and a language item
        // could share a number.
        EXPECT_LT(rule.command, kCmdLanguageFirst);
    }
    // A number that no rule names is no command.
    for (const int unknown : {0, -1, kCmdLanguageFirst - 1, 32773}) {
        EXPECT_FALSE(isCommandEnabled(unknown, everything)) << unknown;
    }

    // With three favourites the offsets 0 to 2 are enabled and 3 is not; with two languages offset
    // 1 is the last one enabled. Without any favourites or languages the same numbers are
    // disabled.
    const Case items[] = {
        {kCmdFavoriteFirst, false, false, true},      {kCmdFavoriteFirst + 2, false, false, true},
        {kCmdFavoriteFirst + 3, false, false, false}, {kCmdLanguageFirst + 1, false, false, true},
        {kCmdLanguageFirst + 2, false, false, false},
    };
    for (const auto& c : items) {
        EXPECT_EQ(isCommandEnabled(c.command, none), c.withNothing) << c.command;
        EXPECT_EQ(isCommandEnabled(c.command, selected), c.withSelection) << c.command;
        EXPECT_EQ(isCommandEnabled(c.command, everything), c.withEverything) << c.command;
    }
}

TEST(DiskList, RowsTextsAndFavoriteStatus) {
    testing::FakeDesktopEngine engine;
    // The size is one byte short of 101 MB and must show as "100", so the text rounds down to
    // whole megabytes.
    engine.addDisk('E', "/home/u/a.vxc", 1, false, 100ULL * 1048576 + 1048575);
    // The empty path marks a RAM disk, whose cipher 0 reads as "None". It is also why a search for
    // an empty path has to return null below rather than this disk.
    engine.addDisk('R', "", 0, false, 8ULL << 20);
    engine.addDisk('K', "/home/u/b.vxc", 7, true);
    engine.withoutMedia = {'K'};

    const auto rows = collectDisks(engine);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].name, "E:");
    EXPECT_EQ(rows[0].letter, 'E');
    EXPECT_EQ(diskSizeText(rows[0]), "100");
    EXPECT_STREQ(diskLocationText(rows[0]), "Container");
    EXPECT_EQ(diskCipherText(rows[0]), "AES (Rijndael) 256 bit (Recommended)");
    EXPECT_STREQ(diskAccessText(rows[0]), "Full");
    EXPECT_STREQ(diskLocationText(rows[1]), "RAM");
    EXPECT_EQ(diskCipherText(rows[1]), "None");
    EXPECT_EQ(diskCipherText(rows[2]), "Twofish 256 bit");
    EXPECT_STREQ(diskAccessText(rows[2]), "Read only");
    EXPECT_EQ(lettersWithoutMedia(rows), std::vector<char>{'K'});

    const auto favorites = favoriteRows({"/home/u/b.vxc", "/home/u/A.vxc", "/home/u/a.vxc"}, rows);
    ASSERT_EQ(favorites.size(), 3U);
    EXPECT_TRUE(favorites[0].mounted);
    EXPECT_FALSE(favorites[1].mounted); // Linux paths differ by case
    EXPECT_TRUE(favorites[2].mounted);
    EXPECT_EQ(diskOfContainer(rows, ""), nullptr); // the RAM disk has no path
}

TEST(MountOptions, LetterEntries) {
    // Two fixed entries come before the free letters, so D, F and K are entries 2, 3 and 4 and the
    // count is 5. A number outside the list, or the first free letter of an empty list, gives a
    // zero character.
    LetterChoices choices;
    choices.freeLetters = {'D', 'F', 'K'};
    EXPECT_EQ(choices.entryCount(), 5);
    EXPECT_EQ(choices.letterOf(LetterChoices::kDefault), '\0');
    EXPECT_EQ(choices.letterOf(LetterChoices::kFirstFree), 'D');
    EXPECT_EQ(choices.letterOf(3), 'F');
    EXPECT_EQ(choices.letterOf(9), '\0');
    EXPECT_EQ(choices.entryOf('K'), std::optional<int>(4));
    EXPECT_EQ(choices.entryOf('E'), std::nullopt);
    EXPECT_EQ(LetterChoices{}.letterOf(LetterChoices::kFirstFree), '\0');

    struct Case {
        const char* stored;
        int entry;
    };
    // "0" and "1" are the stored forms of the two fixed entries. A letter matches in either case;
    // one that is not free, such as E, falls back to entry 0, as do an empty text and "KK".
    const Case cases[] = {{"0", 0}, {"1", 1}, {"K", 4}, {"k", 4}, {"E", 0}, {"", 0}, {"KK", 0}};
    for (const auto& c : cases) {
        SavedMountSettings saved;
        saved.driveLetter = c.stored;
        EXPECT_EQ(saved.letterEntry(choices), c.entry) << c.stored;
    }
    EXPECT_EQ(SavedMountSettings::driveLetterValue(choices, 0), "0");
    EXPECT_EQ(SavedMountSettings::driveLetterValue(choices, 1), "1");
    // A real letter is stored as itself and not as its entry number, because the numbers shift
    // when the set of free letters changes.
    EXPECT_EQ(SavedMountSettings::driveLetterValue(choices, 3), "F");
}

TEST(MountOptions, SavedSettingsUseTheCacheValueNames) {
    TempFolder dir;
    auto store = std::make_shared<platform::RegistryStore>(dir / "registry.ini");
    ToralUtilities::CRegistryCache cache;
    ASSERT_TRUE(cache.openKey(store, "Software\\Norvane\\Vaultex\\Cache", true));
    EXPECT_FALSE(SavedMountSettings::load(cache, "/c/a.vxc"));

    SavedMountSettings saved;
    saved.driveLetter = "K";
    saved.readOnly = true;
    saved.shareName = "VX_A";
    saved.shareDescription = "my files";
    saved.store(cache, "/c/a.vxc");
    // Each value name is the container path with a suffix, so one key can hold the settings of
    // many containers. Flags that are off are written as "0" and not left out.
    EXPECT_EQ(cache.get("/c/a.vxc_drive_letter"), std::optional<std::string>("K"));
    EXPECT_EQ(cache.get("/c/a.vxc_read_only"), std::optional<std::string>("1"));
    EXPECT_EQ(cache.get("/c/a.vxc_run_explorer"), std::optional<std::string>("0"));
    EXPECT_EQ(cache.get("/c/a.vxc_share_read_only"), std::optional<std::string>("0"));
    EXPECT_EQ(cache.get("/c/a.vxc_share_name"), std::optional<std::string>("VX_A"));
    EXPECT_EQ(cache.get("/c/a.vxc_share_description"), std::optional<std::string>("my files"));
    ASSERT_TRUE(cache.save());

    // A second cache on the same store has to load the values itself, so the checks below can't
    // pass on what the first one still holds in memory.
    ToralUtilities::CRegistryCache reread;
    ASSERT_TRUE(reread.openKey(store, "Software\\Norvane\\Vaultex\\Cache", false));
    ASSERT_TRUE(reread.load());
    const auto loaded = SavedMountSettings::load(reread, "/c/a.vxc");
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->readOnly);
    EXPECT_FALSE(loaded->runExplorer);
    EXPECT_EQ(loaded->shareDescription, "my files");
}

TEST(MountOptions, DefaultShareName) {
    EXPECT_EQ(defaultShareName("/home/u/Secret.vxc"), "VX_SECRET");
    EXPECT_EQ(defaultShareName("/home/u/my.data.vxc"), "VX_MY.DATA");
    // The dot here belongs to the folder. Only a dot in the file name may cut off an extension,
    // and then just the last one, as my.data.vxc shows.
    EXPECT_EQ(defaultShareName("/home/u.d/noext"), "VX_NOEXT");
}

TEST(MountOptions, ContainerOnDriveIsAFileWithTheExtensionInAnyCase) {
    TempFolder drive;
    std::ofstream(drive / "notes.txt") << "x";
    // A folder with the extension doesn't count, nor does a container inside a subfolder, since
    // only the top level is searched.
    fs::create_directory(drive / "folder.vxc");
    fs::create_directory(drive / "sub");
    std::ofstream(drive / "sub/inner.vxc") << "x";
    EXPECT_EQ(containerOnDrive(drive.path()), "");
    // The link leads to a regular file and carries the extension, yet it must not be taken for a
    // container.
    fs::create_symlink(drive / "notes.txt", drive / "link.vxc");
    EXPECT_EQ(containerOnDrive(drive.path()), "");
    std::ofstream(drive / "Data.VXC") << "x";
    EXPECT_EQ(containerOnDrive(drive.path()), drive / "Data.VXC");
    EXPECT_EQ(containerOnDrive(drive / "missing"), "");
}

TEST(ContainerProtector, ReplacesTheSetAndSkipsUnchangedOnes) {
    testing::FakeDesktopEngine engine;
    {
        // Lives in its own block because its destructor must have run before the last check, which
        // expects the protection to be gone.
        ContainerProtector protector(engine);
        protector.protect({"/a.vxc", "/b.vxc"});
        EXPECT_EQ(engine.protectedFiles, (std::vector<std::string>{"/a.vxc", "/b.vxc"}));
        const int calls = engine.protectCalls;
        protector.protect({"/a.vxc", "/b.vxc"});
        EXPECT_EQ(engine.protectCalls, calls);
        protector.protect({"/b.vxc"});
        EXPECT_EQ(engine.protectedFiles, (std::vector<std::string>{"/b.vxc"}));
    }
    EXPECT_TRUE(engine.protectedFiles.empty()) << "released when the program ends";
}

TEST(OpenFileHolders, NamesTheProcessesUsingAMountPoint) {
    TempFolder dir;
    fs::create_directory(dir / "disk");
    // The temporary stream closes at the end of this statement, so the test process itself does
    // not hold the file and the child is the one holder to find.
    std::ofstream(dir / "disk/file.txt") << "x";
    // The child writes one byte after opening the file and the parent blocks on reading it;
    // without this the search could run before the file is open.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open((dir / "disk/file.txt").c_str(), O_RDONLY);
        (void)!::write(ready[1], "r", 1);
        ::pause();
        ::_exit(fd >= 0 ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // Both searches have to run while the child is alive. The checks on their results come after
    // it is killed and reaped, so a failing one can't leave it behind.
    const auto holders = platform::processesHoldingFilesBelow(dir / "disk");
    const auto outside = platform::processesHoldingFilesBelow(dir / "dis");
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    ASSERT_EQ(holders.size(), 1U);
    EXPECT_EQ(holders[0].pid, child);
    EXPECT_FALSE(holders[0].name.empty());
    EXPECT_TRUE(outside.empty()) << "a folder whose name only starts the same is not below";
}

// Returns a fixed code that fakeDescription answers with its own text, so "engine says no" appears
// in a result only if this code got through.
std::uint32_t fakeLastError() {
    return 42;
}
const char* fakeDescription(std::uint32_t code) {
    return code == 42 ? "engine says no" : "?";
}
const engine::MountEngineFunctions kFakeApi{nullptr, &fakeDescription, &fakeLastError};

TEST(MountAttempt, RetriesARefusedMountOnceOnTheFallbackLetterButNotAWrongPassword) {
    TempFolder dir;
    testing::FakeDesktopEngine engine;
    const std::string path = dir / "box.vxc";
    {
        ContainerHeader header(engine);
        header.reset();
        header.setDataSize(1 << 20);
        header.setDefaultLetter('E');
        header.setCipherId(1);
        ASSERT_TRUE(header.createOrExtend(path, "secret"));
    }
    engine.takenLetters = {'E'};

    // No letter is asked for (0) and the header's default E is taken, so the mount has to end on
    // the fallback F.
    auto outcome = mountContainerFile(engine, kFakeApi, path, "secret", true, 0, 'F');
    EXPECT_TRUE(outcome.mounted);
    EXPECT_EQ(outcome.letter, 'F');
    ASSERT_EQ(engine.mounts.size(), 1U);
    EXPECT_TRUE(engine.mounts[0].readOnly);
    EXPECT_EQ(engine.mounts[0].path, path);

    // The counter is cleared so that the 0 below proves a wrong password is found out before the
    // engine is asked to mount.
    engine.mountAttempts = 0;
    outcome = mountContainerFile(engine, kFakeApi, path, "wrong", false, 0, 'G');
    EXPECT_FALSE(outcome.mounted);
    EXPECT_EQ(outcome.failure, ContainerHeader::Failure::NoSlotOpens);
    EXPECT_EQ(engine.mountAttempts, 0);
    EXPECT_EQ(mountFailureText(outcome, kFakeApi),
              "Wrong password or keyfile, or the file is not a Vaultex container.");

    // Both the wanted E and the fallback G are taken: two attempts, then it gives up, and the text
    // now comes from the engine.
    engine.takenLetters = {'E', 'G'};
    outcome = mountContainerFile(engine, kFakeApi, path, "secret", false, 'E', 'G');
    EXPECT_FALSE(outcome.mounted);
    EXPECT_EQ(outcome.failure, ContainerHeader::Failure::MountFailed);
    EXPECT_EQ(engine.mountAttempts, 2);
    EXPECT_EQ(mountFailureText(outcome, kFakeApi), "engine says no");
}

} // namespace
} // namespace vx::gui
