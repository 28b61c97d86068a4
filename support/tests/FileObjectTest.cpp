#include "support/FileObject.h"

#include "platform/testing/BytePatterns.h"
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"
#include "support/CFileSystem.h"

#include <gtest/gtest.h>

namespace ToralUtilities {
namespace {

using vx::testing::pattern;
using vx::testing::readFile;
using vx::testing::TempFolder;
using vx::testing::writeFile;
using vx::testing::writeText;

Ref<FileObject> newFile() {
    auto fileSystem = createFileSystem();
    return Ref<FileObject>(fileSystem->newFile()); // lives on after the file system goes
}

TEST(FileObject, ReadSideIsAllOrNothing) {
    TempFolder dir;
    writeText(dir / "empty", std::string());
    writeFile(dir / "ten", pattern(10));
    auto file = newFile();

    EXPECT_FALSE(file->open(FileObject::kRead, dir / "empty"));
    EXPECT_FALSE(file->open(FileObject::kRead, dir / "missing"));
    std::uint8_t buffer[16] = {};
    EXPECT_FALSE(file->read(buffer, 1)); // closed: no data

    ASSERT_TRUE(file->open(FileObject::kRead, dir / "ten"));
    EXPECT_EQ(file->length(), 10U);
    ASSERT_TRUE(file->read(buffer, 4));
    EXPECT_FALSE(file->read(buffer, 7));
    EXPECT_EQ(file->position(), 4U);
    EXPECT_FALSE(file->isEnd());
    ASSERT_TRUE(file->read(buffer + 4, 6));
    EXPECT_TRUE(file->isEnd());
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 10), pattern(10));
    EXPECT_FALSE(file->write(buffer, 1)); // read mode
    EXPECT_FALSE(file->read(buffer, 0xffffffffU));

    file->close();
    EXPECT_EQ(file->length(), 10U);
    EXPECT_EQ(file->position(), 0U);
    EXPECT_FALSE(file->read(buffer, 1));
}

TEST(FileObject, ModesAndSources) {
    TempFolder dir;
    const auto bytes = pattern(32);
    auto file = newFile();
    EXPECT_FALSE(file->openMemory(FileObject::kWrite, bytes.data(), 32));
    ASSERT_TRUE(file->openMemory(FileObject::kRead, bytes.data(), 32));
    std::uint8_t buffer[32];
    ASSERT_TRUE(file->read(buffer, 32));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 32), bytes);

    // A mode other than 0 and 1 opens for writing, yet write refuses.
    ASSERT_TRUE(file->open(7, dir / "odd"));
    EXPECT_FALSE(file->write(buffer, 1));
    // The write mode stays after close, so a source cannot be attached.
    ASSERT_TRUE(file->open(FileObject::kWrite, dir / "w"));
    file->close();
    Ref<DataSource> source(new DiskFileSource(dir / "w"));
    EXPECT_FALSE(file->openSource(source.get()));
}

// The bytes on disk when zeros are written with key "ab": each byte is
// ((key[p] << (p mod 8)) + p) mod 256 with p cycling 0, 1, 0, 1, ...
TEST(FileObject, ScramblingMatchesTheRuleAndIsItsOwnInverse) {
    TempFolder dir;
    auto file = newFile();
    file->setKey("ab");
    ASSERT_TRUE(file->open(FileObject::kWrite, dir / "zeros"));
    const std::uint8_t zeros[4] = {};
    ASSERT_TRUE(file->write(zeros, 4));
    file->close();
    EXPECT_EQ(readFile(dir / "zeros"), (std::vector<std::uint8_t>{0x61, 0xc5, 0x61, 0xc5}));

    // 6000 bytes in one write (heap scratch) equal six writes of 1000 (stack scratch), and a
    // 9-byte key makes the shift pass all eight values.
    const auto data = pattern(6000, 3);
    const char* key = "Key\xe9with-8+";
    file->setKey(key);
    ASSERT_TRUE(file->open(FileObject::kWrite, dir / "one"));
    ASSERT_TRUE(file->write(data.data(), 6000));
    file->setKey(key);
    ASSERT_TRUE(file->open(FileObject::kWrite, dir / "six"));
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(file->write(data.data() + i * 1000, 1000));
    }
    file->close();
    EXPECT_EQ(readFile(dir / "one"), readFile(dir / "six"));
    EXPECT_NE(readFile(dir / "one"), data);

    file->setKey(key);
    ASSERT_TRUE(file->open(FileObject::kRead, dir / "six"));
    std::vector<std::uint8_t> back(6000);
    ASSERT_TRUE(file->read(back.data(), 2500));
    ASSERT_TRUE(file->read(back.data() + 2500, 3500));
    EXPECT_EQ(back, data);

    // An empty key switches scrambling off rather than dividing by a zero length.
    file->setKey("");
    ASSERT_TRUE(file->open(FileObject::kWrite, dir / "plain"));
    ASSERT_TRUE(file->write(data.data(), 100));
    file->close();
    EXPECT_EQ(readFile(dir / "plain"), std::vector<std::uint8_t>(data.begin(), data.begin() + 100));
}

TEST(FileObject, StringsRoundTripAndRefuseDamagedLengths) {
    TempFolder dir;
    auto file = newFile();
    file->setKey("k");
    ASSERT_TRUE(file->open(FileObject::kWrite, dir / "strings"));
    ASSERT_TRUE(file->writeString(std::string("first")));
    ASSERT_TRUE(file->writeString("second"));
    ASSERT_TRUE(file->writeString(std::string_view("third")));
    ASSERT_TRUE(file->writeString(std::u8string(u8"fourth")));
    ASSERT_TRUE(file->writeString(std::string()));
    file->close();
    file->setKey("k");
    ASSERT_TRUE(file->open(FileObject::kRead, dir / "strings"));
    std::string text;
    ASSERT_TRUE(file->readString(text));
    EXPECT_EQ(text, "first");
    EXPECT_EQ(file->readString(), "second");
    EXPECT_EQ(file->readString(), "third");
    EXPECT_EQ(file->readString(), "fourth");
    text = "x";
    ASSERT_TRUE(file->readString(text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(file->isEnd());
    EXPECT_FALSE(file->readString(text));

    // A length that claims more than is left (here 4 GiB - 1) fails without allocating, and
    // the position stays so the caller can still read what is there.
    const std::vector<std::uint8_t> damaged = {0xff, 0xff, 0xff, 0xff, 'a', 'b'};
    ASSERT_TRUE(file->openMemory(FileObject::kRead, damaged.data(), 6));
    EXPECT_FALSE(file->readString(text));
    EXPECT_EQ(file->readString(), "");
    EXPECT_EQ(file->position(), 0U);
    const std::vector<std::uint8_t> cut = {3, 0, 0};
    ASSERT_TRUE(file->openMemory(FileObject::kRead, cut.data(), 3));
    EXPECT_FALSE(file->readString(text));
}

} // namespace
} // namespace ToralUtilities
