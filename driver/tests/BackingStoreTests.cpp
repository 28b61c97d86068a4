#include "common/ControlRecords.h"
#include "driver/BackingStore.h"
#include "driver/FileBackingStore.h"
#include "driver/RamBackingStore.h"
#include "driver/ScratchBuffer.h"
#include "driver/tests/DriverFixture.h"
#include "platform/kernel/Memory.h"
#include "platform/testing/TempFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vx;
using namespace vx::driver;
using vx::driver::testing::pattern;
namespace dc = vx::control;
namespace fs = std::filesystem;

namespace {

class BackingStoreTest : public ::testing::Test {
protected:
    std::string path(const char* name) const { return m_folder / name; }
    vx::testing::TempFolder m_folder{"vx_store"};
    const std::string& m_dir = m_folder.path();
};

} // namespace

TEST_F(BackingStoreTest, CreateKnowsThreeKinds) {
    EXPECT_EQ(createBackingStore(dc::BACKING_RAM, false, "")->kind(), dc::BACKING_RAM);
    EXPECT_EQ(createBackingStore(dc::BACKING_FILE, true, "/x")->kind(), dc::BACKING_FILE);
    EXPECT_EQ(createBackingStore(dc::BACKING_NULL, false, "")->kind(), dc::BACKING_NULL);
    EXPECT_EQ(createBackingStore(3, false, ""), nullptr);
    auto store = createBackingStore(dc::BACKING_FILE, true, "/data/box.vxc");
    EXPECT_EQ(store->path(), "/data/box.vxc");
    EXPECT_TRUE(store->readOnly());
    EXPECT_EQ(store->sectorSize(), 512u);
    EXPECT_EQ(store->name(), "");
}

TEST_F(BackingStoreTest, FileStoreWorksAtItsDataOffset) {
    {
        std::vector<std::uint8_t> file = pattern(16384, 4);
        FILE* f = std::fopen(path("outer.vxc").c_str(), "wb");
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
        std::fclose(f);
    }
    auto store = createBackingStore(dc::BACKING_FILE, false, path("outer.vxc"));
    store->setDataOffset(4096);
    store->setDataSize(8192);
    ASSERT_TRUE(store->open());
    std::vector<std::uint8_t> data(512);
    ASSERT_TRUE(store->read(0, 512, data.data()));
    std::vector<std::uint8_t> expected = pattern(16384, 4);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), expected.begin() + 4096));
    std::vector<std::uint8_t> ones(512, 1);
    ASSERT_TRUE(store->write(512, 512, ones.data()));
    ASSERT_TRUE(store->read(512, 512, data.data()));
    EXPECT_EQ(data, ones);
    // Reads that start at or beyond the end of the file fail.
    EXPECT_FALSE(store->read(16384 - 4096, 512, data.data()));
    EXPECT_TRUE(store->close());
}

TEST_F(BackingStoreTest, StreamsOfReadsSeeEveryWriteWhateverPathTheyTake) {
    // A stream of reads is read ahead and later served from the cache, small reads use the
    // cache, other reads bypass it; writes land between them. Each read must return what was
    // last written.
    constexpr std::uint32_t kChunk = 128 * 1024; // as large as a read that bypasses the cache
    constexpr std::uint64_t kSize = 32ull * kChunk;
    {
        std::vector<std::uint8_t> file = pattern(static_cast<std::size_t>(512 + kSize), 9);
        FILE* f = std::fopen(path("box.vxc").c_str(), "wb");
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
        std::fclose(f);
    }
    std::vector<std::uint8_t> expected = pattern(static_cast<std::size_t>(512 + kSize), 9);
    expected.erase(expected.begin(), expected.begin() + 512);
    auto store = createBackingStore(dc::BACKING_FILE, false, path("box.vxc"));
    store->setDataOffset(512);
    store->setDataSize(kSize);
    ASSERT_TRUE(store->open());
    auto* buffer = static_cast<std::uint8_t*>(kernel::allocateNonPaged(kChunk));
    ASSERT_NE(buffer, nullptr);
    auto overwrite = [&](std::uint64_t chunk, std::uint8_t value) {
        std::vector<std::uint8_t> data(kChunk, value);
        ASSERT_TRUE(store->write(chunk * kChunk, kChunk, data.data()));
        std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(chunk * kChunk), kChunk, value);
    };
    auto check = [&](std::uint64_t chunk) {
        SCOPED_TRACE(chunk);
        ASSERT_TRUE(store->read(chunk * kChunk, kChunk, buffer));
        EXPECT_TRUE(std::equal(buffer, buffer + kChunk,
                               expected.begin() + static_cast<std::ptrdiff_t>(chunk * kChunk)));
    };
    check(0);
    check(1); // a stream: the next chunks are read ahead
    overwrite(2, 0x5A);
    overwrite(3, 0xA5);
    for (std::uint64_t chunk = 2; chunk < 12; ++chunk) {
        check(chunk);
        if (chunk == 6) {
            overwrite(8, 0x11);
        }
    }
    // The stream goes on as pieces of one transfer, read ahead by the transfer's size; a
    // write lands between them.
    store->readingPiecesOf(12 * kChunk, 4 * kChunk);
    check(12);
    check(13);
    overwrite(15, 0x44);
    check(14);
    check(15);
    check(20); // out of the stream, past the cache
    overwrite(21, 0x22);
    check(21);
    // A transfer written in pieces is written back once its last piece is in; each piece
    // reads back, before and after, and so does a write outside it.
    store->writingPiecesOf(26 * kChunk, 3 * kChunk);
    overwrite(26, 0x61);
    overwrite(27, 0x62);
    check(26);
    overwrite(28, 0x63);
    check(27);
    check(28);
    overwrite(29, 0x64);
    check(29);
    auto checkSmall = [&](std::uint64_t at) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(store->read(at, 4096, buffer));
        EXPECT_TRUE(std::equal(buffer, buffer + 4096, expected.begin() + static_cast<std::ptrdiff_t>(at)));
    };
    checkSmall(25 * kChunk + 8192); // small: through the cache
    overwrite(25, 0x33);
    checkSmall(25 * kChunk + 8192);
    check(25);
    check(9);  // back inside the old read-ahead range
    check(31); // the last chunk: read ahead stops at the end of the data area
    kernel::freeNonPaged(buffer);
    EXPECT_TRUE(store->close());
}

TEST_F(BackingStoreTest, FileStorePathRules) {
    auto missing = createBackingStore(dc::BACKING_FILE, false, path("new.vxc"));
    ASSERT_TRUE(missing->open()); // created, empty
    EXPECT_TRUE(fs::exists(path("new.vxc")));
    std::vector<std::uint8_t> data(512);
    EXPECT_FALSE(missing->read(0, 512, data.data()));

    auto relative = createBackingStore(dc::BACKING_FILE, false, "box.vxc");
    EXPECT_FALSE(relative->open());
    std::string longPath = m_dir + "/" + std::string(255 - m_dir.size(), 'x'); // 256 bytes
    auto tooLong = createBackingStore(dc::BACKING_FILE, false, longPath);
    EXPECT_FALSE(tooLong->open());
    EXPECT_FALSE(fs::exists(longPath));

    auto readOnly = createBackingStore(dc::BACKING_FILE, true, path("new.vxc"));
    ASSERT_TRUE(readOnly->open());
    EXPECT_FALSE(readOnly->write(0, 512, data.data()));
}

TEST_F(BackingStoreTest, RamStoreBoundsAndLimits) {
    auto store = createBackingStore(dc::BACKING_RAM, false, "");
    store->setDataSize(1048576);
    ASSERT_TRUE(store->open());
    std::vector<std::uint8_t> data(512, 0xFF);
    ASSERT_TRUE(store->read(1048064, 512, data.data()));
    EXPECT_EQ(data, std::vector<std::uint8_t>(512, 0)); // the memory starts zeroed
    EXPECT_FALSE(store->read(1048576, 512, data.data()));
    EXPECT_FALSE(store->write(~0ull - 10, 512, data.data()));
    store->close();
    EXPECT_FALSE(store->read(0, 512, data.data())); // closed: the content is gone

    auto huge = createBackingStore(dc::BACKING_RAM, false, "");
    huge->setDataSize(4ull << 30); // a 32-bit block cannot hold it
    EXPECT_FALSE(huge->open());
    auto empty = createBackingStore(dc::BACKING_RAM, false, "");
    EXPECT_FALSE(empty->open());
    kernel::setAllocationFailure([](std::size_t) { return true; });
    auto refused = createBackingStore(dc::BACKING_RAM, false, "");
    refused->setDataSize(4096);
    EXPECT_FALSE(refused->open());
    kernel::setAllocationFailure(nullptr);

    auto readOnly = createBackingStore(dc::BACKING_RAM, true, "");
    readOnly->setDataSize(4096);
    ASSERT_TRUE(readOnly->open());
    EXPECT_FALSE(readOnly->write(0, 512, data.data()));
}

TEST_F(BackingStoreTest, NullStoreLeavesBuffersAndDropsWrites) {
    auto store = createBackingStore(dc::BACKING_NULL, false, "");
    ASSERT_TRUE(store->open());
    std::vector<std::uint8_t> data = pattern(512, 8);
    ASSERT_TRUE(store->read(0, 512, data.data()));
    EXPECT_EQ(data, pattern(512, 8));
    EXPECT_TRUE(store->write(0, 512, data.data()));
    auto readOnly = createBackingStore(dc::BACKING_NULL, true, "");
    EXPECT_FALSE(readOnly->write(0, 512, data.data()));
}

TEST(ScratchBuffer, GrowsOnlyAndRemembersAFailedSize) {
    ScratchBuffer scratch;
    std::uint8_t* first = scratch.get(4096);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(scratch.get(512), first);
    kernel::setAllocationFailure([](std::size_t) { return true; });
    EXPECT_EQ(scratch.get(8192), nullptr);
    EXPECT_EQ(scratch.capacity(), 8192u);
    kernel::setAllocationFailure(nullptr);
    EXPECT_NE(scratch.get(100), nullptr); // no buffer held: a new one is made
    EXPECT_EQ(scratch.capacity(), 100u);
}
