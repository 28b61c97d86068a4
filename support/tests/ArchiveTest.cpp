/*
 * Checks the virtual file archive from adding files through saving, loading, removing and
 * extracting. The fixture writes a small source tree, and build() turns it into an archive of five
 * entries that several tests share. Other tests assemble archive images byte by byte with image(),
 * which lets them hold paths and sizes that differ from what addPath produces. Many checks rest on
 * exact byte positions, so a change to the stored layout must be matched in image() and in the
 * offsets computed here.
 */
#include "common/ByteOrder.h"
#include "platform/testing/BytePatterns.h"
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"
#include "support/CVirtualFileSystem.h"
#include "support/PathUtils.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace ToralUtilities {
namespace {

namespace fs = std::filesystem;
using vx::testing::pattern;
using vx::testing::readFile;
using vx::testing::TempFolder;
using vx::testing::writeFile;
using vx::testing::writeText;

class ArchiveTest : public ::testing::Test {
protected:
    // The names are chosen to collide: data.bin and database both begin with "data", which the
    // folder removal test uses as a folder name.
    void SetUp() override {
        writeText(m_dir / "src/docs/readme.txt", std::string("read me"));
        writeFile(m_dir / "src/docs/big.bin", pattern(70000));
        writeText(m_dir / "src/docs/empty", std::string());
        writeText(m_dir / "src/docs/sub/inner.txt", std::string("not added: walks do not recurse"));
        writeFile(m_dir / "src/data.bin", pattern(300, 9));
        writeText(m_dir / "src/database", std::string("db"));
        // The missing write permission must come back as the read-only attribute after a save and
        // load.
        fs::permissions(m_dir / "src/docs/readme.txt", fs::perms::owner_read);
    }

    // docs\readme.txt, docs\big.bin, docs\empty (in listing order), then top\data.bin and
    // top\database.
    Ref<CVirtualFileSystem> build() {
        // The checks below are EXPECT because ASSERT macros return void and cannot be used in a
        // function that returns a value.
        Ref<CVirtualFileSystem> archive(new CVirtualFileSystem());
        // An empty target still puts the files under the added folder's own name, docs. For single
        // files, "top/" and "top" give the same place.
        EXPECT_TRUE(archive->addPath(m_dir / "src/docs", ""));
        EXPECT_TRUE(archive->addPath(m_dir / "src/data.bin", "top/"));
        EXPECT_TRUE(archive->addPath(m_dir / "src/database", "top"));
        return archive;
    }

    TempFolder m_dir;
};

TEST_F(ArchiveTest, AddedEntriesHaveTheirPlaces) {
    auto archive = build();
    std::vector<std::string> paths;
    for (const auto& e : archive->entries()) {
        paths.push_back(e.path);
    }
    // Sorting keeps the comparison independent of the order in which the disk lists the folder.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"docs\\big.bin", "docs\\empty", "docs\\readme.txt",
                                               "top\\data.bin", "top\\database"}));
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
    // Lookup ignores letter case and takes either slash, although the entry is stored as
    // docs\readme.txt.
    ASSERT_TRUE(archive->find("DOCS/README.TXT", data, size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "read me");
    ASSERT_TRUE(archive->find("docs\\empty", data, size));
    EXPECT_EQ(size, 0U);
    // Folders exist only as parts of entry paths, so a folder name alone finds nothing.
    EXPECT_FALSE(archive->find("docs", data, size));
    for (const auto& e : archive->entries()) {
        EXPECT_EQ(e.folder, e.path.substr(0, e.path.find('\\'))) << e.path;
        EXPECT_EQ(e.name, fileNameOf(e.path));
    }
    EXPECT_TRUE(archive->changed());
    EXPECT_FALSE(archive->addPath(m_dir / "missing", ""));
}

TEST_F(ArchiveTest, SaveThenLoadGivesTheSameEntries) {
    auto archive = build();
    const std::string file = m_dir / "out.vfs";
    ASSERT_TRUE(archive->save(file));
    EXPECT_FALSE(archive->changed());

    const auto image = readFile(file);
    const std::string banner = CVirtualFileSystem::kBanner;
    // The image starts with one length byte, then the banner text, then the entry count as four
    // little-endian bytes. The count therefore sits at 1 + banner.size().
    ASSERT_EQ(image[0], banner.size());
    EXPECT_EQ(std::string(image.begin() + 1, image.begin() + 1 + 27), "Toral virtual file system. ");
    EXPECT_EQ(vx::loadLe32(image.data() + 1 + banner.size()), 5U);

    Ref<CVirtualFileSystem> loaded(new CVirtualFileSystem());
    ASSERT_TRUE(loaded->load(file, 1));
    EXPECT_EQ(loaded->banner(), banner);
    EXPECT_EQ(loaded->count(), 5U);
    // Must be an ASSERT, since the loop below uses the same index on both lists.
    ASSERT_EQ(loaded->entries().size(), archive->entries().size());
    for (std::size_t i = 0; i < archive->entries().size(); ++i) {
        const auto& a = archive->entries()[i];
        const auto& b = loaded->entries()[i];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.path, b.path);
        EXPECT_EQ(a.folder, b.folder);
        EXPECT_EQ(a.attributes, b.attributes);
        EXPECT_EQ(a.size, b.size);
        // An entry may hold a null data pointer; it is compared as an empty vector, so null and
        // empty count as equal.
        EXPECT_EQ(a.data ? *a.data : std::vector<std::uint8_t>{},
                  b.data ? *b.data : std::vector<std::uint8_t>{});
    }
    const auto readme = std::find_if(loaded->entries().begin(), loaded->entries().end(),
                                     [](const ArchiveEntry& e) { return e.name == "readme.txt"; });
    EXPECT_EQ(readme->attributes, kAttributeArchive | kAttributeReadOnly);

    std::vector<std::string> reported;
    loaded->forEachEntry([&](const ArchiveEntryInfo& info) {
        reported.push_back(std::string(info.path) + ":" + std::to_string(info.size));
    });
    EXPECT_EQ(reported.size(), 5U);
    EXPECT_NE(std::find(reported.begin(), reported.end(), "docs\\big.bin:70000"), reported.end());
}

// Zero bytes on input leave just the scramble pattern in the file. Byte j becomes (j * 13) mod
// 251, so offset 19 gives 247 and offset 20 gives 260 - 251 = 9. The pattern repeats after 251
// bytes, and 600 bytes cover more than two rounds.
TEST_F(ArchiveTest, StoredDataIsScrambledByOffset) {
    writeFile(m_dir / "zeros", std::vector<std::uint8_t>(600, 0));
    Ref<CVirtualFileSystem> archive(new CVirtualFileSystem());
    ASSERT_TRUE(archive->addPath(m_dir / "zeros", ""));
    ASSERT_TRUE(archive->save(m_dir / "z.vfs"));
    const auto image = readFile(m_dir / "z.vfs");
    // The data of the only entry ends the file, so its start is found by counting back from the
    // end.
    const std::size_t data = image.size() - 600;
    for (std::size_t j = 0; j < 600; ++j) {
        ASSERT_EQ(image[data + j], (j * 13) % 251) << j;
    }
}

TEST_F(ArchiveTest, FlushWritesOnlyChanges) {
    const std::string file = m_dir / "flush.vfs";
    Ref<CVirtualFileSystem> archive(new CVirtualFileSystem());
    ASSERT_TRUE(archive->create(file));
    // flush returns true only when it wrote something. Creating an archive is not a change by
    // itself, so no file appears until an entry is added.
    EXPECT_FALSE(archive->flush());
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(archive->addPath(m_dir / "src/data.bin", ""));
    EXPECT_TRUE(archive->flush());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(archive->flush());
    // A save that cannot write keeps the change pending and the old file intact.
    EXPECT_TRUE(archive->remove("data.bin"));
    EXPECT_FALSE(archive->save(m_dir / "no/such/folder/x.vfs"));
    EXPECT_TRUE(archive->changed());
}

TEST_F(ArchiveTest, RemoveFolderNeedsTheSeparator) {
    auto archive = build();
    EXPECT_TRUE(archive->remove("top\\data.bin"));
    EXPECT_EQ(archive->entries().size(), 4U);
    Ref<CVirtualFileSystem> other(new CVirtualFileSystem());
    ASSERT_TRUE(other->addPath(m_dir / "src/data.bin", "x"));
    ASSERT_TRUE(other->addPath(m_dir / "src/database", "x"));
    // Gives x\data\docs\readme.txt and two more entries below x\data\, next to x\data.bin and
    // x\database.
    ASSERT_TRUE(other->addPath(m_dir / "src/docs", "x/data"));
    // The closing separator makes this a folder prefix. It matches the three docs entries, leaving
    // 5 - 3 = 2; without the separator in the match, "x\data" would also fit the other two.
    EXPECT_TRUE(other->remove("x\\data\\"));
    ASSERT_EQ(other->entries().size(), 2U); // x\data.bin and x\database stay
    EXPECT_EQ(other->entries()[0].path, "x\\data.bin");
}

TEST_F(ArchiveTest, ExtractRecreatesFolders) {
    auto archive = build();
    const std::string target = m_dir / "out";
    fs::create_directory(target);
    // A single entry lands directly in the target without its docs folder, under the stored
    // spelling big.bin rather than the one asked for.
    ASSERT_TRUE(archive->extract("docs\\BIG.BIN", target));
    EXPECT_EQ(readFile(target + "/big.bin"), pattern(70000));
    Ref<CVirtualFileSystem> nested(new CVirtualFileSystem());
    ASSERT_TRUE(nested->addPath(m_dir / "src/docs/sub/inner.txt", "a\\b\\c"));
    ASSERT_TRUE(nested->addPath(m_dir / "src/data.bin", "a\\b"));
    ASSERT_TRUE(nested->addPath(m_dir / "src/database", "ab")); // not below folder a
    // Asking for a folder keeps the path from that folder down, so a\b\c\inner.txt becomes
    // a/b/c/inner.txt in the target.
    ASSERT_TRUE(nested->extract("a", target));
    // 31 is the length of the text that SetUp wrote to inner.txt.
    EXPECT_EQ(readFile(target + "/a/b/c/inner.txt").size(), 31U);
    EXPECT_EQ(readFile(target + "/a/b/data.bin"), pattern(300, 9));
    EXPECT_FALSE(fs::exists(target + "/a/database"));
    EXPECT_FALSE(fs::exists(target + "/ab"));
}

// Hand-made archive images: a banner, a count and entry records.
std::vector<std::uint8_t> image(const std::vector<std::array<std::string, 3>>& entries,
                                const std::string& data = "x") {
    // Each record is name, path and folder as length-prefixed strings, two 32-bit numbers of which
    // the second is the data size, then the scrambled data.
    std::vector<std::uint8_t> out;
    const auto text = [&](const std::string& s) {
        // The length takes one byte, so strings passed in must not exceed 255 bytes.
        out.push_back(static_cast<std::uint8_t>(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    };
    const auto number = [&](std::uint32_t v) {
        std::uint8_t b[4];
        vx::storeLe32(b, v);
        out.insert(out.end(), b, b + 4);
    };
    text("Toral virtual file system. test");
    number(static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        text(e[0]);
        text(e[1]);
        text(e[2]);
        number(0x20);
        number(static_cast<std::uint32_t>(data.size()));
        std::vector<std::uint8_t> bytes(data.begin(), data.end());
        // scramble works in place, hence the copy, and it starts again at offset 0 for every
        // entry.
        CVirtualFileSystem::scramble(bytes.data(), bytes.size());
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

TEST_F(ArchiveTest, ExtractRefusesPathsLeavingTheTarget) {
    const std::string target = m_dir / "target";
    fs::create_directory(target);
    // A link inside the target that leads back to the source tree, used by the last two cases.
    fs::create_directory_symlink(m_dir / "src", target + "/link");
    struct Case {
        std::string name, path, folder, ask;
    };
    // In order: a bare parent folder, a path climbing out through "..", an empty path part, a
    // leading separator, forward slashes inside a part, a path through the link, and an entry
    // named like the link itself. For example, d\..\..\evil below target would end up as evil next
    // to target, which is checked after the loop.
    const Case cases[] = {
        {"..", "..", "", ".."},
        {"evil", "d\\..\\..\\evil", "d\\..\\..", "d"},
        {"evil", "d\\a\\\\evil", "d\\a\\", "d"},
        {"/tmp/evil", "\\tmp\\evil", "\\tmp", "\\tmp\\evil"},
        {"evil", "d\\/tmp/evil", "d", "d"},
        {"evil", "link\\evil", "link", "link"},
        {"link", "link", "", "link"},
    };
    for (const auto& c : cases) {
        const auto bytes = image({{c.name, c.path, c.folder}});
        Ref<CVirtualFileSystem> archive(new CVirtualFileSystem());
        // Loading accepts these paths; the refusal has to come from extract.
        ASSERT_TRUE(archive->loadBytes(bytes.data(), bytes.size())) << c.path;
        EXPECT_FALSE(archive->extract(c.ask, target)) << c.path;
    }
    EXPECT_FALSE(fs::exists(m_dir / "evil"));
    EXPECT_FALSE(fs::exists(m_dir / "src/evil"));
    EXPECT_FALSE(fs::exists("/tmp/evil"));
    EXPECT_EQ(readFile(m_dir / "src/data.bin"), pattern(300, 9)); // not written through "link"
    // The link must still be a link, not replaced by a file of the same name.
    EXPECT_TRUE(fs::is_symlink(target + "/link"));
}

TEST_F(ArchiveTest, OverlongNamesAreRefusedNotCut) {
    // A one-byte length holds at most 255. The name alone has 253 bytes, while "abc\" in front
    // makes 4 + 253 = 257.
    const std::string longName(253, 'n');
    writeText(m_dir / ("long/" + longName), std::string("data"));
    Ref<CVirtualFileSystem> archive(new CVirtualFileSystem());
    EXPECT_TRUE(archive->addPath(m_dir / ("long/" + longName), ""));     // 253 bytes fit
    EXPECT_FALSE(archive->addPath(m_dir / ("long/" + longName), "abc")); // "abc\" + 253 do not
    // The refused add must not disturb the entry added before it.
    ASSERT_EQ(archive->entries().size(), 1U);
    EXPECT_EQ(archive->entries()[0].path, longName);
    ASSERT_TRUE(archive->save(m_dir / "long.vfs"));
}

TEST_F(ArchiveTest, DamagedArchivesLoadNothing) {
    auto archive = build();
    const std::string file = m_dir / "good.vfs";
    ASSERT_TRUE(archive->save(file));
    const auto good = readFile(file);

    // Every cut of a good archive fails and leaves the archive empty.
    Ref<CVirtualFileSystem> loaded(new CVirtualFileSystem());
    // Tries each length below 400, where the banner, count and first records lie, then steps by
    // 997 to keep the run short over the 70000 bytes of big.bin.
    for (std::size_t cut = 0; cut < good.size(); cut += (cut < 400 ? 1 : 997)) {
        // Loading the good image first gives the archive entries, so finding it empty afterwards
        // proves that the failed load cleared it.
        ASSERT_TRUE(loaded->loadBytes(good.data(), good.size()));
        EXPECT_FALSE(loaded->loadBytes(good.data(), cut)) << cut;
        EXPECT_TRUE(loaded->entries().empty());
        EXPECT_EQ(loaded->count(), 0U);
    }
    writeFile(m_dir / "cut.vfs", std::vector<std::uint8_t>(good.begin(), good.end() - 1));
    EXPECT_FALSE(loaded->load(m_dir / "cut.vfs", 1));
    writeText(m_dir / "empty.vfs", std::string());
    EXPECT_FALSE(loaded->load(m_dir / "empty.vfs", 1));
    EXPECT_FALSE(loaded->load(m_dir / "missing.vfs", 1));

    // A count the file cannot hold is refused before anything is allocated.
    auto bytes = image({{"a", "a", ""}});
    // Skips the length byte and the banner to reach the count.
    const std::size_t countAt = 1 + bytes[0];
    vx::storeLe32(bytes.data() + countAt, 0xffffffffU);
    EXPECT_FALSE(loaded->loadBytes(bytes.data(), bytes.size()));
    // An entry size past the end.
    bytes = image({{"a", "a", ""}});
    // The data is the single byte "x", and the four bytes before it are its size. Claiming 2
    // reaches one byte past the end.
    vx::storeLe32(bytes.data() + bytes.size() - 1 - 4, 2);
    EXPECT_FALSE(loaded->loadBytes(bytes.data(), bytes.size()));
    // Putting the true size back makes the image load, so the size field alone caused the failure
    // above.
    vx::storeLe32(bytes.data() + bytes.size() - 1 - 4, 1);
    EXPECT_TRUE(loaded->loadBytes(bytes.data(), bytes.size()));
}

} // namespace
} // namespace ToralUtilities
