/*
 * Tests KernelFile against real files in a temporary folder: positioned reads and writes,
 * creation, refusal of files that are not regular, locks, direct reads and opening with another
 * user's rights. Calls return an error code that is true on failure, so ASSERT_FALSE around a call
 * means it succeeded. Two KernelFile objects on one path play two users of a file, which works
 * only if locks conflict between objects of the same process. Two tests skip themselves when the
 * file system or the user does not allow what they need.
 */
#include "platform/kernel/KernelFile.h"
#include "platform/testing/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vx::kernel;
namespace fs = std::filesystem;

namespace {

class KernelFileTest : public ::testing::Test {
protected:
    // Mode 0755 lets other users search the folder, so in the credentials test the outcome depends
    // on the mode of the file itself.
    void SetUp() override { ::chmod(m_dir.c_str(), 0755); }
    std::string path(const char* name) const { return m_dir + "/" + name; }

    // Must stay declared before m_dir, whose initialiser calls path() on it; members are built in
    // declaration order.
    vx::testing::TempFolder m_folder{"vx_kernelfile"};
    std::string m_dir = m_folder.path();
};

// Serves as both user id and group id of an unprivileged user.
constexpr std::uint32_t kNobody = 65534;

} // namespace

TEST_F(KernelFileTest, ReadsAndWritesAtPositionsBeyondFourGiB) {
    KernelFile file;
    ASSERT_FALSE(file.open(path("big"), {.readOnly = false, .createIfMissing = true}));
    // 5 GiB + 512 is 5368709632, above 2^32. Cut to 32 bits it would become 1073742336, and the
    // size check below would fail.
    const std::uint64_t position = (5ull << 30) + 512;
    std::vector<std::uint8_t> out(4096, 0xA5);
    ASSERT_FALSE(file.write(position, out.data(), out.size()));
    std::uint64_t size = 0;
    ASSERT_FALSE(file.size(size));
    EXPECT_EQ(size, position + out.size());
    std::vector<std::uint8_t> in(4096);
    std::size_t transferred = 0;
    ASSERT_FALSE(file.read(position, in.data(), in.size(), &transferred));
    EXPECT_EQ(transferred, in.size());
    EXPECT_EQ(in, out);
}

// The file holds 1000 bytes. A read of 512 at 512 gets 1000 - 512 = 488 bytes and succeeds, while
// a read that starts at 1000 has nothing to return and is an error. Callers must therefore look at
// the transferred count, not just at the result.
TEST_F(KernelFileTest, ReadAtTheEndFailsReadAcrossTheEndIsShort) {
    KernelFile file;
    ASSERT_FALSE(file.open(path("short"), {.createIfMissing = true}));
    std::vector<std::uint8_t> data(1000, 1);
    ASSERT_FALSE(file.write(0, data.data(), data.size()));
    // Filled with 9 so that bytes the short read leaves alone can be told from the 1s in the file.
    std::vector<std::uint8_t> buffer(512, 9);
    std::size_t transferred = 0;
    EXPECT_FALSE(file.read(512, buffer.data(), 512, &transferred));
    EXPECT_EQ(transferred, 488u);
    EXPECT_EQ(buffer[487], 1);
    EXPECT_EQ(buffer[488], 9); // the rest is left as it was
    EXPECT_EQ(file.read(1000, buffer.data(), 512), std::errc::no_message_available);
    ASSERT_FALSE(file.setSize(0));
    // With the size set to 0, position 0 is itself the end, so the same rule makes this read fail.
    EXPECT_TRUE(file.read(0, buffer.data(), 512));
}

TEST_F(KernelFileTest, MissingFileIsCreatedOnlyWhenAsked) {
    KernelFile file;
    // Default options do not create, so the first open reports the missing file and must not leave
    // one behind.
    EXPECT_EQ(file.open(path("absent"), {}), std::errc::no_such_file_or_directory);
    // createIfMissing does not help here: this relative path is still reported as not found.
    EXPECT_EQ(file.open("relative/path", {.createIfMissing = true}), std::errc::no_such_file_or_directory);
    ASSERT_FALSE(file.open(path("absent"), {.createIfMissing = true}));
    EXPECT_TRUE(fs::exists(path("absent")));
}

TEST_F(KernelFileTest, RefusesDirectoriesAndFifos) {
    KernelFile file;
    // A directory can be opened read-only at system level, so the refusal has to come from a check
    // of the file type.
    EXPECT_EQ(file.open(m_dir, {.readOnly = true}), std::errc::invalid_argument);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // Opening a fifo with no writer would block; it must be refused at once.
    EXPECT_EQ(file.open(path("fifo"), {.readOnly = true}), std::errc::invalid_argument);
    // A refused open must leave the object closed, not holding the descriptor of the rejected
    // file.
    EXPECT_FALSE(file.isOpen());
}

// Walks through the lock rules on one file: an exclusive holder blocks both kinds of lock, while a
// shared holder blocks exclusive ones and lets further shared ones in. The holders are objects in
// one process, a case that classic per-process POSIX record locks would not report as a conflict.
TEST_F(KernelFileTest, WriterLockMakesTheFileUsedReaderLockAdmitsOtherReaders) {
    KernelFile writer;
    ASSERT_FALSE(writer.open(path("box.vxc"), {.createIfMissing = true, .lock = FileLock::Exclusive}));
    EXPECT_EQ(writer.heldLock(), FileLock::Exclusive);
    // The second argument is the lock the caller would like to have; the answer is true when
    // another holder stands in its way.
    EXPECT_TRUE(KernelFile::isLockedByOther(path("box.vxc"), FileLock::Shared));
    KernelFile second;
    EXPECT_EQ(second.open(path("box.vxc"), {.lock = FileLock::Exclusive}),
              std::errc::device_or_resource_busy);
    EXPECT_EQ(second.open(path("box.vxc"), {.readOnly = true, .lock = FileLock::Shared}),
              std::errc::device_or_resource_busy);
    // Not required: the open goes on without the lock.
    EXPECT_FALSE(
        second.open(path("box.vxc"), {.readOnly = true, .lock = FileLock::Shared, .lockRequired = false}));
    // With lockRequired false an open can succeed without its lock, so heldLock() is how a caller
    // finds out what it got.
    EXPECT_EQ(second.heldLock(), FileLock::None);
    second.close();
    writer.close();
    // Both objects are closed by now, so even an exclusive lock would be granted; closing has to
    // give the lock up.
    EXPECT_FALSE(KernelFile::isLockedByOther(path("box.vxc"), FileLock::Exclusive));

    KernelFile reader;
    ASSERT_FALSE(reader.open(path("box.vxc"), {.readOnly = true, .lock = FileLock::Shared}));
    // The reader's shared lock leaves room for another shared one but not for an exclusive one.
    EXPECT_FALSE(KernelFile::isLockedByOther(path("box.vxc"), FileLock::Shared));
    EXPECT_TRUE(KernelFile::isLockedByOther(path("box.vxc"), FileLock::Exclusive));
    KernelFile otherReader;
    EXPECT_FALSE(otherReader.open(path("box.vxc"), {.readOnly = true, .lock = FileLock::Shared}));
}

TEST_F(KernelFileTest, DirectReadsSeeCachedWritesAndOddReadsStillWork) {
    KernelFile file;
    ASSERT_FALSE(file.open(path("box.vxc"), {.createIfMissing = true, .directReads = true}));
    // Direct I/O depends on the file system. Without it the reads below would go through the cache
    // and prove nothing about mixing the two.
    if (!file.readsDirect()) {
        GTEST_SKIP() << "the file system under /tmp has no direct I/O";
    }
    // Written through the cache and not yet written back: a direct read must still see it.
    std::vector<std::uint8_t> data(3 * 4096 + 1000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    ASSERT_FALSE(file.write(0, data.data(), data.size()));

    // aligned_alloc needs a size that is a multiple of the alignment. With the base on a 4096
    // boundary, offsetInBuffer alone decides whether a case reads into an aligned address.
    auto* aligned = static_cast<std::uint8_t*>(std::aligned_alloc(4096, 4 * 4096));
    ASSERT_NE(aligned, nullptr);
    struct Case {
        std::uint64_t position;
        std::size_t offsetInBuffer;
        std::size_t length;
        std::size_t expected;
    };
    // The file is 3 * 4096 + 1000 = 13288 bytes long. The last case asks for 8192 bytes at 8192
    // and gets 13288 - 8192 = 5096, which is 4096 + 1000.
    const Case cases[] = {
        {0, 0, 2 * 4096, 2 * 4096},           // aligned: direct
        {512, 0, 4096, 4096},                 // sector-aligned position
        {1, 0, 4096, 4096},                   // odd position: through the cache
        {4096, 3, 4096, 4096},                // odd buffer: through the cache
        {2 * 4096, 0, 2 * 4096, 4096 + 1000}, // aligned, ends beyond the file: short
    };
    for (const Case& c : cases) {
        // Adds the position to any failure message, so that the failing case can be told from the
        // others.
        SCOPED_TRACE(c.position);
        std::size_t got = 0;
        std::uint8_t* into = aligned + c.offsetInBuffer;
        ASSERT_FALSE(file.read(c.position, into, c.length, &got));
        ASSERT_EQ(got, c.expected);
        EXPECT_TRUE(std::equal(into, into + got, data.begin() + static_cast<std::ptrdiff_t>(c.position)));
    }
    std::free(aligned);
}

TEST_F(KernelFileTest, RangeLocksLeaveOtherRangesFreeButShowInAWholeFileTest) {
    // An outer container's data area [512, 4608) and a hidden one's [4608, 8704).
    KernelFile outer;
    ASSERT_FALSE(outer.open(
        path("box.vxc"),
        {.createIfMissing = true, .lock = FileLock::Exclusive, .lockStart = 512, .lockLength = 4096}));
    EXPECT_TRUE(KernelFile::isLockedByOther(path("box.vxc"), FileLock::Shared));
    // [4000, 5000) overlaps the locked [512, 4608) in its last 608 bytes, and a partial overlap is
    // enough.
    EXPECT_TRUE(KernelFile::isLockedByOther(path("box.vxc"), FileLock::Shared, 4000, 1000));
    // Ranges are half open: [0, 512) ends where the lock begins, and the next check starts at 4608
    // where it ends, so neither touches it.
    EXPECT_FALSE(KernelFile::isLockedByOther(path("box.vxc"), FileLock::Exclusive, 0, 512));
    EXPECT_FALSE(KernelFile::isLockedByOther(path("box.vxc"), FileLock::Exclusive, 4608, 4096));

    KernelFile hidden;
    EXPECT_FALSE(
        hidden.open(path("box.vxc"), {.lock = FileLock::Exclusive, .lockStart = 4608, .lockLength = 4096}));
    KernelFile overlapping;
    // 8000 lies inside the hidden range [4608, 8704), so this open must find the file busy.
    EXPECT_EQ(
        overlapping.open(path("box.vxc"), {.lock = FileLock::Exclusive, .lockStart = 8000, .lockLength = 0}),
        std::errc::device_or_resource_busy);
    // A range beyond what off_t holds is clamped, not wrapped to a negative start.
    EXPECT_TRUE(KernelFile::isLockedByOther(path("box.vxc"), FileLock::Shared, 100, UINT64_MAX));
    // A start beyond the largest off_t covers no byte that could be locked, so the answer is false
    // despite the locks held.
    EXPECT_FALSE(KernelFile::isLockedByOther(path("box.vxc"), FileLock::Shared, UINT64_MAX, 16));
}

// Opens files on behalf of a user by passing Credentials and checks that the kernel's own
// permission rules decide. Changing identity takes root, so the test skips for other users. The
// file's mode and group are changed between the steps to move one condition at a time.
TEST_F(KernelFileTest, OpenWithCredentialsUsesTheUsersOwnRights) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const Credentials nobody{.uid = kNobody, .gid = kNobody, .groups = {}};
    KernelFile file;
    {
        KernelFile rootFile;
        ASSERT_FALSE(rootFile.open(path("root-only"), {.createIfMissing = true}));
    }
    ::chmod(path("root-only").c_str(), 0600);
    EXPECT_EQ(file.open(path("root-only"), {.readOnly = true}, &nobody), std::errc::permission_denied);

    // Readable for others but not writable: a read-only open passes, a read-write one fails.
    ::chmod(path("root-only").c_str(), 0644);
    EXPECT_FALSE(file.open(path("root-only"), {.readOnly = true}, &nobody));
    EXPECT_EQ(file.open(path("root-only"), {}, &nobody), std::errc::permission_denied);

    // A group the user belongs to through its supplementary groups grants access.
    ::chown(path("root-only").c_str(), 0, 4242);
    ::chmod(path("root-only").c_str(), 0660);
    // Neither the user id nor the primary group matches the file, so mode 0660 with group 4242
    // admits this user through the supplementary list alone.
    const Credentials member{.uid = kNobody, .gid = kNobody, .groups = {4242}};
    EXPECT_FALSE(file.open(path("root-only"), {}, &member));

    // A file created for the user belongs to the user; the daemon's own rights are unchanged.
    ::chmod(m_dir.c_str(), 0777);
    // Creating needs write permission on the folder, hence the 0777 just set. The owner checked
    // below shows whose identity made the file.
    ASSERT_FALSE(file.open(path("made-by-nobody"), {.createIfMissing = true}, &nobody));
    struct stat info {};
    ASSERT_EQ(::stat(path("made-by-nobody").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    // root-only is now 0660 and belongs to root and group 4242. The check would fail if the
    // process had kept the identity of kNobody.
    EXPECT_EQ(::access(path("root-only").c_str(), W_OK), 0);
}
