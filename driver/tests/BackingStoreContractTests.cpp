// The contract every backing store keeps, run over each of them (File, RAM, Null). A store
// differs from the others only where its type says so (what it keeps of a write, below); a
// new store adds a type with its traits to Stores and runs every check.
#include "common/ControlRecords.h"
#include "driver/BackingStore.h"
#include "platform/testing/BytePatterns.h"
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vx::driver {
namespace {

namespace dc = vx::control;
using vx::testing::pattern;

// What a store keeps of the bytes written to it.
enum class Keeps {
    Nothing,     // writes are dropped and reads leave the buffer as it was
    WhileOpen,   // starts zeroed; the content is wiped at close
    AcrossClose, // starts with what the medium holds; a flushed write outlives close
};

constexpr std::uint64_t kDataSize = 64 * 1024;

// A transfer's byte range in the data area.
struct Range {
    std::uint64_t offset;
    std::uint32_t length;
    [[nodiscard]] std::string text() const {
        return "offset " + std::to_string(offset) + ", length " + std::to_string(length);
    }
};
constexpr std::uint8_t kUntouched = 0xEE; // what a buffer holds before a read fills it

// A container file with a 512-byte header before the data area, which the store must never
// touch; the data area starts with a pattern.
struct FileStore {
    static constexpr std::uint32_t kKind = dc::BACKING_FILE;
    static constexpr Keeps kKeeps = Keeps::AcrossClose;
    static constexpr std::uint64_t kDataOffset = 512;

    explicit FileStore(const vx::testing::TempFolder& folder) : path(folder / "box.vxc") {
        std::vector<std::uint8_t> file = header();
        const std::vector<std::uint8_t> data = initialData();
        file.insert(file.end(), data.begin(), data.end());
        vx::testing::writeFile(path, file);
    }
    static std::vector<std::uint8_t> header() { return pattern(kDataOffset, 99); }
    static std::vector<std::uint8_t> initialData() { return pattern(kDataSize, 3); }
    // The bytes of the file outside the data area are the header's, and the file has not grown.
    void expectOutsideUntouched() const {
        const std::vector<std::uint8_t> file = vx::testing::readFile(path);
        ASSERT_EQ(file.size(), kDataOffset + kDataSize);
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + kDataOffset, header().begin()));
    }
    std::string path;
};

// A store without a medium of its own: no path, nothing outside its data area.
struct MemoryOnly {
    static constexpr std::uint64_t kDataOffset = 0;
    explicit MemoryOnly(const vx::testing::TempFolder&) {}
    void expectOutsideUntouched() const {}
    std::string path;
};

struct RamStore : MemoryOnly {
    using MemoryOnly::MemoryOnly;
    static constexpr std::uint32_t kKind = dc::BACKING_RAM;
    static constexpr Keeps kKeeps = Keeps::WhileOpen;
    static std::vector<std::uint8_t> initialData() { return std::vector<std::uint8_t>(kDataSize, 0); }
};

struct NullStore : MemoryOnly {
    using MemoryOnly::MemoryOnly;
    static constexpr std::uint32_t kKind = dc::BACKING_NULL;
    static constexpr Keeps kKeeps = Keeps::Nothing;
    static std::vector<std::uint8_t> initialData() { return {}; }
};

template <class Store> class BackingStoreContract : public ::testing::Test {
protected:
    static constexpr Keeps kKeeps = Store::kKeeps;

    void TearDown() override { m_medium.expectOutsideUntouched(); }

    // A store of this type over the medium, made as a mount makes it.
    std::unique_ptr<BackingStore> make(bool readOnly) {
        auto store = createBackingStore(Store::kKind, readOnly, m_medium.path);
        store->setDataOffset(Store::kDataOffset);
        store->setDataSize(kDataSize);
        return store;
    }
    std::unique_ptr<BackingStore> open(bool readOnly = false) {
        auto store = make(readOnly);
        EXPECT_TRUE(store->open());
        return store;
    }

    // What a read of [offset, offset + length) must give: the store's content where it keeps
    // bytes, the buffer as it was where it keeps nothing.
    std::vector<std::uint8_t> expected(std::uint64_t offset, std::uint32_t length) const {
        if (kKeeps == Keeps::Nothing) {
            return std::vector<std::uint8_t>(length, kUntouched);
        }
        const auto from = m_content.begin() + static_cast<std::ptrdiff_t>(offset);
        return {from, from + length};
    }
    void remember(std::uint64_t offset, const std::vector<std::uint8_t>& data) {
        if (kKeeps != Keeps::Nothing) {
            std::copy(data.begin(), data.end(), m_content.begin() + static_cast<std::ptrdiff_t>(offset));
        }
    }
    static std::vector<std::uint8_t> readBack(BackingStore& store, std::uint64_t offset,
                                              std::uint32_t length) {
        std::vector<std::uint8_t> buffer(length, kUntouched);
        EXPECT_TRUE(store.read(offset, length, buffer.data())) << "read at " << offset << " of " << length;
        return buffer;
    }
    // The whole data area reads as the store should hold it.
    void expectContent(BackingStore& store) const {
        EXPECT_EQ(readBack(store, 0, kDataSize), expected(0, kDataSize));
    }

    vx::testing::TempFolder m_folder{"vx-store"};
    Store m_medium{m_folder};
    std::vector<std::uint8_t> m_content = Store::initialData();
};

class StoreNames {
public:
    template <class Store> static std::string GetName(int) {
        switch (Store::kKind) {
        case dc::BACKING_FILE:
            return "File";
        case dc::BACKING_RAM:
            return "Ram";
        default:
            return "Null";
        }
    }
};

using Stores = ::testing::Types<FileStore, RamStore, NullStore>;
TYPED_TEST_SUITE(BackingStoreContract, Stores, StoreNames);

TYPED_TEST(BackingStoreContract, IsTheKindAndSizeItWasMadeAs) {
    auto store = this->make(true);
    EXPECT_EQ(store->kind(), TypeParam::kKind);
    EXPECT_EQ(store->dataSize(), kDataSize);
    EXPECT_EQ(store->dataOffset(), TypeParam::kDataOffset);
    EXPECT_EQ(store->sectorSize(), 512u);
    EXPECT_TRUE(store->readOnly());
    EXPECT_FALSE(this->make(false)->readOnly());
    ASSERT_TRUE(store->open());
    this->expectContent(*store);
}

// Aligned and unaligned transfers at the first and last bytes, across a page boundary and
// over the whole data area: each write touches its own range and nothing beside it.
TYPED_TEST(BackingStoreContract, ReadsBackEachWriteAtTheEdgesAndNothingBesideIt) {
    const Range ranges[] = {
        {0, 512},                  // the first sector
        {kDataSize - 512, 512},    // the last sector
        {1, 511},                  // unaligned at the start
        {kDataSize - 3, 3},        // unaligned at the end
        {4093, 7},                 // across a page boundary
        {8192, 128 * 1024 / 4},    // a larger aligned transfer
        {0, kDataSize},            // everything
        {kDataSize / 2 + 1, 1000}, // unaligned in the middle, after the whole area was written
    };
    auto store = this->open();
    std::uint32_t seed = 10;
    for (const Range& range : ranges) {
        SCOPED_TRACE(range.text());
        const std::vector<std::uint8_t> data = pattern(range.length, ++seed);
        ASSERT_TRUE(store->write(range.offset, range.length, data.data()));
        this->remember(range.offset, data);
        EXPECT_EQ(this->readBack(*store, range.offset, range.length),
                  this->expected(range.offset, range.length));
        this->expectContent(*store);
    }
}

// Transfers that do not lie wholly inside the data area fail; a storing store changes nothing.
TYPED_TEST(BackingStoreContract, RefusesTransfersOutsideItsData) {
    const Range ranges[] = {
        {kDataSize, 512},              // just past the end
        {kDataSize - 511, 512},        // the last byte and one past it
        {kDataSize + 4096, 1},         // well past the end
        {~std::uint64_t{0} - 10, 512}, // an end that wraps around
    };
    auto store = this->open();
    const std::vector<std::uint8_t> data = pattern(512, 5);
    for (const Range& range : ranges) {
        SCOPED_TRACE(range.text());
        std::vector<std::uint8_t> buffer(range.length, kUntouched);
        const bool refused = TestFixture::kKeeps != Keeps::Nothing;
        EXPECT_EQ(store->write(range.offset, range.length, data.data()), !refused);
        EXPECT_EQ(store->read(range.offset, range.length, buffer.data()), !refused);
        this->expectContent(*store);
    }
}

TYPED_TEST(BackingStoreContract, ReadOnlyRefusesWritesAndKeepsItsData) {
    auto store = this->open(true);
    const std::vector<std::uint8_t> data = pattern(512, 6);
    EXPECT_FALSE(store->write(0, 512, data.data()));
    EXPECT_FALSE(store->write(kDataSize - 1, 1, data.data()));
    this->expectContent(*store);
    EXPECT_TRUE(store->flush());
}

// A flushed write outlives close and a new open only where the store keeps bytes on a medium;
// a RAM store starts zeroed again.
TYPED_TEST(BackingStoreContract, FlushedWritesLastAsLongAsTheStoreKeepsThem) {
    const std::vector<std::uint8_t> data = pattern(4096, 7);
    {
        auto store = this->open();
        ASSERT_TRUE(store->write(8192, 4096, data.data()));
        EXPECT_TRUE(store->flush());
        EXPECT_TRUE(store->close());
        EXPECT_TRUE(store->close()); // a second close is harmless
    }
    if (TestFixture::kKeeps == Keeps::AcrossClose) {
        this->remember(8192, data);
    }
    auto again = this->open();
    this->expectContent(*again);
}

// Before open and after close there is nothing to transfer to; a store that keeps nothing
// accepts and drops as ever.
TYPED_TEST(BackingStoreContract, AClosedStoreTransfersNothing) {
    const bool accepts = TestFixture::kKeeps == Keeps::Nothing;
    std::vector<std::uint8_t> buffer(512, kUntouched);
    auto store = this->make(false);
    EXPECT_EQ(store->read(0, 512, buffer.data()), accepts);
    EXPECT_EQ(store->write(0, 512, buffer.data()), accepts);
    ASSERT_TRUE(store->open());
    EXPECT_TRUE(store->close());
    EXPECT_EQ(store->read(0, 512, buffer.data()), accepts);
    EXPECT_EQ(store->write(0, 512, buffer.data()), accepts);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(512, kUntouched));
}

// Reads and writes of separate ranges may run at once on several threads (as a volume's
// lanes run them), each seeing its own writes; run under TSan too.
TYPED_TEST(BackingStoreContract, SeparateRangesAtOnceFromSeveralThreads) {
    constexpr int kThreads = 4;
    constexpr std::uint32_t kSlice = kDataSize / kThreads;
    auto store = this->open();
    std::vector<std::vector<std::uint8_t>> last(kThreads);
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::uint64_t base = std::uint64_t{kSlice} * static_cast<std::uint64_t>(t);
            for (std::uint32_t round = 0; round < 50; ++round) {
                const std::uint32_t length = 512 * (1 + round % 8);
                const std::uint64_t offset = base + (std::uint64_t{round} * 512) % (kSlice - length + 1);
                std::vector<std::uint8_t> data = pattern(length, static_cast<std::uint32_t>(t * 100) + round);
                std::vector<std::uint8_t> read(length, kUntouched);
                if (!store->write(offset, length, data.data()) || !store->read(offset, length, read.data())) {
                    ++mismatches[static_cast<std::size_t>(t)];
                    continue;
                }
                if (read != (TestFixture::kKeeps == Keeps::Nothing
                                 ? std::vector<std::uint8_t>(length, kUntouched)
                                 : data)) {
                    ++mismatches[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

} // namespace
} // namespace vx::driver
