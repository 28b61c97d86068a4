/*
 * Checks how names are resolved to data: first on disk, then in search folders, then in archives
 * in the order they were added, with compiled-in resources reached by a call of their own. The
 * fixture places files with equal names but different texts on disk and in two archives, so the
 * text read shows which place answered. Sources and file objects are also checked after the file
 * system that made them is gone.
 */
#include "support/CFileSystem.h"

#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"
#include "support/PathUtils.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace ToralUtilities {
namespace {

namespace fs = std::filesystem;
using vx::testing::TempFolder;
using vx::testing::writeFile;
using vx::testing::writeText;

std::string contents(DataSource* source) {
    const auto* data = source->data();
    // Null data reads as an empty string, so a missing source looks like an empty one here; tests
    // that care also check isValid.
    return data == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(data), source->size());
}

class FileSystemTest : public ::testing::Test {
protected:
    // pack/inner.txt is in both archives, and pack/second.txt is on disk and in a2 only.
    void SetUp() override {
        writeText(m_dir / "disk/shared.txt", std::string("from disk"));
        writeText(m_dir / "disk/pack/second.txt", std::string("disk second"));
        writeText(m_dir / "folders/one/only-in-one.txt", std::string("one"));
        writeText(m_dir / "folders/two/deep.txt", std::string("two"));
        writeText(m_dir / "a1/pack/shared.txt", std::string("from archive 0"));
        writeText(m_dir / "a1/pack/inner.txt", std::string("archive 0 inner"));
        writeText(m_dir / "a2/pack/inner.txt", std::string("archive 1 inner"));
        writeText(m_dir / "a2/pack/second.txt", std::string("archive 1 only"));
        for (const char* name : {"a1", "a2"}) {
            Ref<CVirtualFileSystem> archive(new CVirtualFileSystem());
            ASSERT_TRUE(archive->addPath(m_dir / (std::string(name) + "/pack"), ""));
            ASSERT_TRUE(archive->save(m_dir / (std::string(name) + ".vfs")));
        }
    }

    TempFolder m_dir;
};

TEST_F(FileSystemTest, NamesAreFoundOnDiskThenInFoldersThenInArchives) {
    auto fileSystem = createFileSystem();
    EXPECT_FALSE(fileSystem->addFolder(m_dir / "nowhere", true));
    ASSERT_TRUE(fileSystem->addFolder(m_dir / "folders", true));
    // The folder itself comes first, followed by its subfolders one and two, which makes three.
    EXPECT_EQ(fileSystem->searchFolders().size(), 3U);
    EXPECT_EQ(fileSystem->searchFolders()[0], m_dir / "folders");
    EXPECT_FALSE(fileSystem->addArchive(m_dir / "missing.vfs"));
    // The order of these calls gives the archives their indexes, 0 for a1 and 1 for a2, and
    // decides which is asked first.
    ASSERT_TRUE(fileSystem->addArchive(m_dir / "a1.vfs"));
    ASSERT_TRUE(fileSystem->addArchive(m_dir / "a2.vfs"));
    ASSERT_EQ(fileSystem->archiveCount(), 2U);

    // Relative names are looked up from the current directory, so this makes the disk folder the
    // first place searched.
    fs::current_path(m_dir / "disk");
    struct Case {
        std::string name, sourceName, contents;
    };
    // pack/inner.txt comes from archive 0 although archive 1 has it too. PACK\second.txt passes by
    // the disk file spelled in lower case and reaches archive 1, since archive 0 lacks it. An
    // archive source keeps the spelling that was asked for in its name.
    const Case cases[] = {
        {"shared.txt", m_dir / "disk/shared.txt", "from disk"},
        {"only-in-one.txt", m_dir / "folders/one/only-in-one.txt", "one"},
        {"pack\\shared.txt", "archive:idx=0;name=pack\\shared.txt", "from archive 0"},
        {"pack/inner.txt", "archive:idx=0;name=pack/inner.txt", "archive 0 inner"},
        {"PACK\\second.txt", "archive:idx=1;name=PACK\\second.txt", "archive 1 only"},
        {"pack/second.txt", m_dir / "disk/pack/second.txt", "disk second"}, // the disk file comes first
    };
    for (const auto& c : cases) {
        Ref<DataSource> source(fileSystem->openByName(c.name));
        EXPECT_TRUE(source->isValid()) << c.name;
        EXPECT_EQ(source->name(), c.sourceName);
        EXPECT_EQ(contents(source.get()), c.contents);
    }
    // A miss still returns a source object: it is invalid and carries the full disk path that was
    // tried.
    Ref<DataSource> missing(fileSystem->openByName("nothing.txt"));
    EXPECT_FALSE(missing->isValid());
    EXPECT_EQ(missing->name(), m_dir / "disk/nothing.txt");
    // The current directory belongs to the whole process and would otherwise carry over into later
    // tests.
    fs::current_path("/");
}

TEST_F(FileSystemTest, OpenFileReadsAnySourceAndOutlivesTheArchive) {
    auto fileSystem = createFileSystem();
    ASSERT_TRUE(fileSystem->addArchive(m_dir / "a2.vfs"));
    Ref<FileObject> file(fileSystem->openFile("pack\\second.txt"));
    ASSERT_TRUE(file);
    EXPECT_EQ(fileSystem->openFile(m_dir / "nothing"), nullptr);
    writeText(m_dir / "empty", std::string());
    // openFile gives null for an empty file as well as for a missing one, unlike openByName, which
    // returns a source either way.
    EXPECT_EQ(fileSystem->openFile(m_dir / "empty"), nullptr);

    // Opened before the archives are removed, so the text read at the end shows that the source
    // does not depend on them.
    Ref<DataSource> entry(fileSystem->openByName("pack\\inner.txt"));
    fileSystem->removeArchives();
    fileSystem.reset(); // the file object and the source keep what they read
    char text[14];
    ASSERT_TRUE(file->read(text, 14));
    EXPECT_EQ(std::string(text, 14), "archive 1 only");
    EXPECT_EQ(contents(entry.get()), "archive 1 inner");
}

TEST_F(FileSystemTest, DiskSourcesMapOnDemand) {
    Ref<DiskFileSource> source(new DiskFileSource(m_dir / "disk/shared.txt"));
    EXPECT_EQ(source->size(), 9U);
    ASSERT_NE(source->data(), nullptr);
    source->unload();
    writeText(m_dir / "empty", std::string());
    // Pointing the source at an empty file keeps it valid, but there are no bytes to map, so data
    // is null and size is 0.
    source->setPath(m_dir / "empty");
    EXPECT_TRUE(source->isValid());
    EXPECT_EQ(source->data(), nullptr);
    EXPECT_EQ(source->size(), 0U);
}

TEST(Resources, CompiledInResourcesAreServed) {
    auto fileSystem = createFileSystem();
    // The type is given in lower case here and in upper case below; both must find their entry.
    Ref<DataSource> hello(fileSystem->openResource(nullptr, 7, "rcdata"));
    EXPECT_TRUE(hello->isValid());
    EXPECT_EQ(contents(hello.get()), "Hello from a Vaultex resource.\n");
    EXPECT_EQ(hello->name(), "resource:0x00000000:0x00000007:rcdata");

    Ref<DataSource> empty(fileSystem->openResource(nullptr, 8, "RCDATA"));
    EXPECT_TRUE(empty->isValid());
    EXPECT_EQ(empty->size(), 0U);
    // An unknown id gives an invalid source, whereas the empty resource above is valid with size
    // 0.
    Ref<DataSource> missing(fileSystem->openResource(nullptr, 9, "RCDATA"));
    EXPECT_FALSE(missing->isValid());
    EXPECT_EQ(missing->data(), nullptr);

    Ref<FileObject> file(fileSystem->newFile());
    ASSERT_TRUE(file->openSource(hello.get()));
    // 31 counts the 30 visible characters and the newline.
    EXPECT_EQ(file->length(), 31U);
}

} // namespace
} // namespace ToralUtilities
