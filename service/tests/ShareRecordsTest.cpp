/*
 * Checks that share records are kept in a folder on disk and that bad names, damaged record files
 * and an exposed folder are refused. Both tests point ShareRecords at a subfolder that does not
 * exist yet, so the first store has to create it. A store that succeeds returns a value that tests
 * false, and a refusal returns one that tests true.
 */
#include "service/ShareRecords.h"

#include "platform/testing/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vx::service;
namespace fs = std::filesystem;

namespace {

struct ShareRecordsTest : ::testing::Test {
    // Declared before base, which is initialised from its path.
    vx::testing::TempFolder folder{"vx-shares"};
    std::string base = folder.path();
};

} // namespace

TEST_F(ShareRecordsTest, RecordsAreKeptByNameInAnyLetterCase) {
    const ShareRecords records(base + "/shares");
    EXPECT_FALSE(records.find("Docs"));
    ASSERT_FALSE(records.store({"Docs", 1001, 'E', "/media/vaultex/E"}));
    struct stat st {};
    ASSERT_EQ(::stat((base + "/shares").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (const char* name : {"Docs", "docs", "DOCS"}) {
        SCOPED_TRACE(name);
        auto record = records.find(name);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->name, "Docs");
        EXPECT_EQ(record->owner, 1001u);
        EXPECT_EQ(record->letter, 'E');
        EXPECT_EQ(record->path, "/media/vaultex/E");
    }
    EXPECT_EQ(records.all().size(), 1u);
    records.remove("DOCS");
    EXPECT_FALSE(records.find("Docs"));
    // Owner, letter and path are the same in each pass, so the name alone decides the refusal.
    for (const char* name : {"", ".hidden", "..", "a/b"}) {
        EXPECT_TRUE(records.store({name, 0, 'E', "/media/vaultex/E"})) << name;
    }
}

TEST_F(ShareRecordsTest, AFolderOthersCanWriteOrADamagedRecordCountsForNothing) {
    const ShareRecords records(base + "/shares");
    ASSERT_FALSE(records.store({"docs", 1001, 'E', "/media/vaultex/E"}));
    struct Damage {
        const char* what;
        const char* text;
    };
    // Each text breaks one rule and keeps its other lines well formed. 4294967296 is 2 to the
    // power of 32, one more than a 32-bit owner can hold.
    const Damage damaged[] = {
        {"no owner", "name=bad\nletter=E\npath=/media/vaultex/E\n"},
        {"an owner that is no number", "name=bad\nowner=12x\nletter=E\npath=/media/vaultex/E\n"},
        {"an owner past 32 bits", "name=bad\nowner=4294967296\nletter=E\npath=/media/vaultex/E\n"},
        {"no letter", "name=bad\nowner=5\npath=/media/vaultex/E\n"},
        {"another name than the file's", "name=other\nowner=5\nletter=E\npath=/media/vaultex/E\n"},
    };
    for (const Damage& damage : damaged) {
        SCOPED_TRACE(damage.what);
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before find reads it.
        std::ofstream(base + "/shares/bad") << damage.text;
        EXPECT_FALSE(records.find("bad"));
    }
    // The folder must be its owner's alone, and no link.
    ASSERT_EQ(::chmod((base + "/shares").c_str(), 0770), 0);
    EXPECT_FALSE(records.find("docs"));
    EXPECT_TRUE(records.all().empty());
    EXPECT_TRUE(records.store({"more", 1001, 'F', "/media/vaultex/F"}));
    // Restored first, so that the link is the one thing left that can make the next lookup fail.
    ASSERT_EQ(::chmod((base + "/shares").c_str(), 0700), 0);
    fs::create_directory_symlink(base + "/shares", base + "/link");
    EXPECT_FALSE(ShareRecords(base + "/link").find("docs"));
    EXPECT_TRUE(records.find("docs"));
}
