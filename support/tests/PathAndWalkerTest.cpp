/*
 * Checks the path helpers and FolderEnumerator against real files in temporary folders. Helpers
 * that only work on strings run through a table of inputs and expected results, while those that
 * touch the disk are tried on files, folders and missing paths. WalkerTest builds a small tree for
 * each test, and walk() turns one enumeration into a sorted list of relative paths to compare. The
 * callback's return value steers the walker: true goes on, false stops it for good.
 */
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"
#include "support/FolderEnumerator.h"
#include "support/PathUtils.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace ToralUtilities {
namespace {

namespace fs = std::filesystem;
using vx::testing::TempFolder;
using vx::testing::writeFile;
using vx::testing::writeText;

TEST(PathHelpers, Table) {
    struct Case {
        // A plain function pointer lets all helpers with this signature share one loop; joinPath
        // takes two arguments and is checked after it.
        std::string (*helper)(const std::string&);
        std::string input;
        std::string expected;
    };
    // The edge cases fix the rules: only the last dot starts an extension, a dot in a folder name
    // does not count, just one trailing slash is removed, and the root stays "/".
    const Case cases[] = {
        {fileNameOf, "name.txt", "name.txt"},
        {fileNameOf, "/a/b/c.tar.gz", "c.tar.gz"},
        {fileNameOf, "a\\b/c", "c"},
        {baseNameOf, "/a/b/c.tar.gz", "c.tar"},
        {baseNameOf, "noext", "noext"},
        {extensionOf, "c.tar.gz", "gz"},
        {extensionOf, "noext", ""},
        {extensionOf, "/dir.d/noext", ""},
        {removeTrailingSlash, "/a/b/", "/a/b"},
        {removeTrailingSlash, "a\\", "a"},
        {removeTrailingSlash, "a//", "a/"},
        {toBackslashes, "a/b/c", "a\\b\\c"},
        {fullPath, "/a/./b/../c/", "/a/c"},
        {fullPath, "/", "/"},
        {directoryOf, "/a/b/c.txt", "/a/b"},
        {directoryOf, "/top", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.helper(c.input), c.expected) << c.input;
    }
    EXPECT_EQ(joinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(joinPath("/a", "b"), "/a/b");
    // A relative path is completed from the current directory.
    EXPECT_EQ(fullPath("rel"), (fs::current_path() / "rel").string());
    // A null argument asks for the folder of the running program, which /proc/self/exe links to.
    EXPECT_EQ(moduleDirectory(nullptr), fs::canonical("/proc/self/exe").parent_path().string());
}

TEST(PathHelpers, FilesAndFolders) {
    TempFolder dir;
    writeText(dir / "file", std::string(1234, 'x'));
    EXPECT_TRUE(fileExists(dir / "file"));
    EXPECT_TRUE(fileExists(dir.path()));
    EXPECT_FALSE(fileExists(dir / "missing"));
    EXPECT_EQ(fileLength(dir / "file"), 1234U);
    EXPECT_EQ(fileLength(dir / "missing"), 0U);

    EXPECT_TRUE(createDirectoryTree(dir / "a/b/c/"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    EXPECT_TRUE(createDirectoryTree(dir / "a/b")); // already there
    // Cleared so that the EEXIST checked below must come from this call and not from an earlier
    // one.
    errno = 0;
    EXPECT_FALSE(createDirectoryTree(dir / "file"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(createDirectoryTree(dir / "file/below"));

    EXPECT_EQ(fileAttributesOf(dir / "a"), kAttributeDirectory);
    EXPECT_EQ(fileAttributesOf(dir / "file"), kAttributeArchive);
    writeText(dir / ".hidden", std::string("h"));
    // Replaces the whole mode with owner read, so the missing write permission adds the read-only
    // flag to the hidden and archive ones.
    fs::permissions(dir / ".hidden", fs::perms::owner_read);
    EXPECT_EQ(fileAttributesOf(dir / ".hidden"), kAttributeArchive | kAttributeHidden | kAttributeReadOnly);
    EXPECT_EQ(fileAttributesOf(dir / "missing"), 0U);
}

class WalkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeText(m_dir / "top.txt", std::string("1"));
        writeText(m_dir / "one/a.txt", std::string("22"));
        writeText(m_dir / "one/deep/b.txt", std::string("333"));
        writeText(m_dir / "two/c.txt", std::string("4444"));
        // The target is the top of the tree, so a walker that followed the link would descend
        // through the same folders again and again.
        fs::create_directory_symlink(m_dir.path(), m_dir / "one/loop"); // a way back up
    }

    // With stopAfter at -1 the count never matches and the callback always returns true; with 2 it
    // returns false on the second report.
    std::vector<std::string> walk(bool recurse, bool folders, bool files, int stopAfter = -1) {
        std::vector<std::string> seen;
        FolderEnumerator walker([&](const FindRecord& record, const std::string& full) {
            EXPECT_EQ(fileNameOf(full), record.name);
            EXPECT_EQ(fs::current_path().string(), m_cwd);
            // Cuts off the temporary folder and the slash after it, leaving for example
            // "one/a.txt".
            seen.push_back(full.substr(m_dir.path().size() + 1));
            return static_cast<int>(seen.size()) != stopAfter;
        });
        walker.recurse = recurse;
        walker.reportFolders = folders;
        walker.reportFiles = files;
        walker.enumerate(m_dir.path());
        // Directory order depends on the file system, so the list is sorted before it is compared.
        std::sort(seen.begin(), seen.end());
        return seen;
    }

    TempFolder m_dir;
    std::string m_cwd = fs::current_path().string();
};

TEST_F(WalkerTest, ReportsWhatIsAskedWithFullPaths) {
    EXPECT_EQ(walk(false, false, true), (std::vector<std::string>{"top.txt"}));
    EXPECT_EQ(walk(false, true, false), (std::vector<std::string>{"one", "two"}));
    // The link is reported as a folder but not entered.
    EXPECT_EQ(walk(true, true, true),
              (std::vector<std::string>{"one", "one/a.txt", "one/deep", "one/deep/b.txt", "one/loop",
                                        "top.txt", "two", "two/c.txt"}));
}

TEST_F(WalkerTest, StoppingOnTheFirstFileReportsNothingMore) {
    EXPECT_EQ(walk(true, false, true, 1).size(), 1U);
    EXPECT_EQ(walk(true, true, true, 2).size(), 2U);

    int calls = 0;
    // The first call compares 1 > 5 and returns false, which stops the walker at once; any further
    // report would raise calls above 1.
    FolderEnumerator walker([&](const FindRecord&, const std::string&) { return ++calls > 5; });
    walker.recurse = true;
    walker.enumerate(m_dir.path());
    EXPECT_TRUE(walker.stopped());
    walker.enumerate(m_dir / "two"); // a stopped walker stays stopped
    EXPECT_EQ(calls, 1);
}

TEST_F(WalkerTest, RecordsCarrySizesAndAttributes) {
    FindRecord file;
    FindRecord folder;
    // Whatever is not top.txt lands in folder. Without recursion that is "one" or "two", and
    // either one serves the check below.
    FolderEnumerator walker([&](const FindRecord& record, const std::string&) {
        (record.name == "top.txt" ? file : folder) = record;
        return true;
    });
    walker.reportFolders = true;
    walker.enumerate(m_dir / "one/..");
    EXPECT_EQ(file.size, 1U);
    EXPECT_EQ(file.attributes, kAttributeArchive);
    EXPECT_GT(file.lastWriteTime, 0);
    EXPECT_TRUE(folder.attributes & kAttributeDirectory);
    walker.enumerate(m_dir / "missing"); // skipped silently
}

} // namespace
} // namespace ToralUtilities
