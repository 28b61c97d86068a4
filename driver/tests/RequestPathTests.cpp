/*
 * Sends requests to mounted volumes and checks the status, the byte counts, the debug lines and
 * the bytes in the backing store. Most go through transfer(), which hands back a finished Reply;
 * tests that need a request to stay in flight send a Pending through kernel::callDriver and
 * collect the result with wait(). QueueHold freezes a volume's queue, so a test can cancel,
 * unmount, remount, truncate or unload at a known moment before anything is served. The last test
 * drops this control and lets threads race against mounting.
 */
#include "common/ControlRecords.h"
#include "common/crypto/VolumeCrypto.h"
#include "driver/tests/DriverFixture.h"
#include "platform/kernel/KernelFile.h"
#include "platform/kernel/Memory.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vx;
using namespace vx::driver;
using kernel::MajorFunction;
using vx::driver::testing::DriverTest;
using vx::driver::testing::pattern;
using vx::driver::testing::Reply;
namespace dc = vx::control;

namespace {

// While it lives, every read and write sent to the volume waits in its queue, in order.
class QueueHold {
public:
    explicit QueueHold(VolumeDevice& volume) : m_volume(volume) { m_volume.queue().hold(true); }
    // A test that ends early through an ASSERT still lets the queue run again.
    ~QueueHold() { release(); }
    void release() {
        // The flag makes a second call harmless: tests call release() themselves and the
        // destructor calls it again. After dismiss() it also keeps the destructor away from
        // m_volume, which by then may refer to a destroyed volume.
        if (m_held) {
            m_held = false;
            m_volume.queue().hold(false);
        }
    }
    // For a volume that goes before the hold ends.
    void dismiss() { m_held = false; }

private:
    VolumeDevice& m_volume;
    bool m_held = true;
};

// A request sent to a volume, completed later.
struct Pending {
    explicit Pending(MajorFunction major, std::uint64_t offset, std::uint32_t length)
        : buffer(length, 0x11), request(major) {
        request.setTransfer(offset, buffer.data(), length);
    }
    // The request is given a raw pointer into this buffer, so both live in one object and must
    // outlast the transfer. The buffer is declared first because the constructor sizes it before
    // setTransfer takes its address.
    std::vector<std::uint8_t> buffer;
    kernel::Request request;
};

std::vector<std::uint8_t> readFile(const std::string& file, std::uint64_t offset, std::size_t length) {
    std::vector<std::uint8_t> data(length);
    FILE* f = std::fopen(file.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(offset), SEEK_SET);
    // A short read fails the test, and the unread tail of the result stays zero.
    EXPECT_EQ(std::fread(data.data(), 1, length, f), length);
    std::fclose(f);
    return data;
}

} // namespace

TEST_F(DriverTest, DataSurvivesARemountForEveryCipherOnAFileRegion) {
    const std::uint64_t dataOffset = 4096;
    for (std::uint32_t cipher : {CIPHER_NONE, CIPHER_AES256, CIPHER_BLOWFISH256, CIPHER_BLOWFISH448,
                                 CIPHER_TWOFISH256, CIPHER_CAST256}) {
        SCOPED_TRACE(cipher);
        MountSpec spec;
        spec.kind = dc::BACKING_FILE;
        spec.path = path("box" + std::to_string(cipher) + ".vxc");
        spec.dataSize = 1 << 20;
        spec.dataOffset = dataOffset;
        spec.cipherId = cipher;
        spec.passPhrase = cipher == CIPHER_CAST256 ? "" : "pass"; // empty: the default pass phrase
        std::int32_t slot = mount(spec);
        // Slot 0 comes back in each round because the previous round unmounted its volume.
        ASSERT_EQ(slot, 0);
        const std::vector<std::uint8_t> plain = pattern(8192, static_cast<std::uint8_t>(cipher));
        std::vector<std::uint8_t> data = plain;
        Reply written = transfer(0, MajorFunction::Write, 65536, data);
        EXPECT_EQ(written.status, STATUS_SUCCESS);
        EXPECT_EQ(written.information, 8192u);
        EXPECT_EQ(data, plain); // a write never changes the caller's buffer
        ASSERT_EQ(unmount(0), STATUS_SUCCESS);

        // The file holds the stored form at data offset + volume offset.
        std::vector<std::uint8_t> stored = readFile(spec.path, dataOffset + 65536, plain.size());
        // The container is checked outside the driver as well: a remount alone would also succeed
        // if the driver stored plain text or used a wrong key consistently.
        if (cipher == CIPHER_NONE) {
            EXPECT_EQ(stored, plain);
        } else {
            EXPECT_NE(stored, plain);
            auto check = crypto::createCipher(cipher);
            auto material = vx::driver::testing::keyMaterial();
            SecureBuffer pass = SecureBuffer::fromText(spec.passPhrase);
            crypto::DeriveVolumeKey(*check, &pass, std::span<const std::uint8_t, kKeyMaterialSize>(material));
            // The position passed is the volume offset 65536, not the file position 4096 + 65536 =
            // 69632. The stored form therefore must not depend on where the data region starts in
            // the file.
            ASSERT_TRUE(crypto::storeDecrypt(*check, stored.data(), 65536, stored.size()));
            EXPECT_EQ(stored, plain);
        }

        ASSERT_EQ(mount(spec), 0);
        // Zeroed first, so a match with the pattern can come from the read alone.
        std::vector<std::uint8_t> back(8192, 0);
        Reply read = transfer(0, MajorFunction::Read, 65536, back);
        EXPECT_EQ(read.status, STATUS_SUCCESS);
        EXPECT_EQ(read.information, 8192u);
        EXPECT_EQ(back, plain);
        ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    }
}

TEST_F(DriverTest, RangeAndAlignmentChecksBeforeAnyTransfer) {
    std::int32_t aes = mount({});
    MountSpec plainSpec;
    plainSpec.cipherId = CIPHER_NONE;
    std::int32_t plain = mount(plainSpec);
    ASSERT_EQ(aes, 0);
    ASSERT_EQ(plain, 1);
    const std::uint64_t size = 1 << 20;
    struct Case {
        std::int32_t slot;
        MajorFunction major;
        std::uint64_t offset;
        std::uint32_t length;
        NtStatus status;
        std::uint64_t information;
    };
    // With size = 1048576, a read of 512 at size - 512 ends exactly at the end and passes, while
    // one at size - 511 ends one byte beyond it and fails. At ~0ull - 100 the sum of offset and
    // length wraps round to 411, which a plain "end <= size" test would accept. A zero length
    // succeeds even at offset size.
    const Case cases[] = {
        {aes, MajorFunction::Read, size - 512, 512, STATUS_SUCCESS, 512},
        {aes, MajorFunction::Read, size - 511, 512, STATUS_INVALID_PARAMETER, 0},
        {aes, MajorFunction::Read, size, 512, STATUS_INVALID_PARAMETER, 0},
        {aes, MajorFunction::Read, ~0ull - 100, 512, STATUS_INVALID_PARAMETER, 0}, // no wrap-around
        {aes, MajorFunction::Write, 0, 100, STATUS_INVALID_PARAMETER, 0},          // not whole sectors
        {aes, MajorFunction::Read, 0, 0, STATUS_SUCCESS, 0},
        {aes, MajorFunction::Read, size, 0, STATUS_SUCCESS, 0},
        {plain, MajorFunction::Read, 100, 512, STATUS_SUCCESS, 512}, // the offset is not checked
        {aes, MajorFunction::Read, 100, 512, STATUS_INVALID_PARAMETER, 0},
        {aes, MajorFunction::Write, 8, 512, STATUS_INVALID_PARAMETER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.slot << " " << c.offset << " " << c.length);
        std::vector<std::uint8_t> data(c.length, 0);
        kernel::Request request(c.major);
        request.setTransfer(c.offset, data.data(), c.length);
        NtStatus status = kernel::callDriver(volumeDevice(static_cast<std::uint32_t>(c.slot)), request);
        // Refused and empty requests must already carry their final status when callDriver
        // returns, so STATUS_PENDING fails here. The others may finish at once or later, and
        // wait() then supplies the status.
        if (c.status != STATUS_SUCCESS || c.length == 0) {
            EXPECT_EQ(status, c.status); // completed by the dispatcher, no transfer
        } else if (status == STATUS_PENDING) {
            status = request.wait();
        }
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(request.information(), c.information);
    }
    auto lines = debugLines();
    // Two cases reach the block check and fail it: the read at 100 (0x64) and the write at 8, both
    // of 512 (0x200) bytes. The read at size - 511 is misaligned too, but the range check refuses
    // it first and logs nothing, and the volume without a cipher accepts offset 100.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "READ FAULT: 0x00000064 (0x00000200) (block size=16\n");
    EXPECT_EQ(lines[1], "WRITE FAULT: 0x00000008 (0x00000200) (block size=16\n");
    // Reads that passed the range check count even when the block check refused them.
    EXPECT_EQ(volume(0).state().bytesRead, 512u + 512u);
    // These are the 512 bytes of the write at offset 8, counted although it was refused. The
    // 100-byte write failed earlier and adds nothing.
    EXPECT_EQ(volume(0).state().bytesWritten, 512u);
}

TEST_F(DriverTest, ReadOnlyVolumeRefusesWritesAndOthersMayStillWriteTheFile) {
    MountSpec spec;
    spec.kind = dc::BACKING_FILE;
    spec.path = path("ro.vxc");
    spec.dataSize = 1 << 16;
    ASSERT_EQ(mount(spec), 0);
    // Fills the container while it is still writable; the read-only mount below reads from it.
    std::vector<std::uint8_t> zeros(1 << 16, 0);
    ASSERT_EQ(transfer(0, MajorFunction::Write, 0, zeros).status, STATUS_SUCCESS);
    // While mounted read-write, the container is "already used".
    EXPECT_TRUE(kernel::KernelFile::isLockedByOther(spec.path, kernel::FileLock::Shared));
    ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    // Unmounting has to give the lock back: even the exclusive probe finds none now.
    EXPECT_FALSE(kernel::KernelFile::isLockedByOther(spec.path, kernel::FileLock::Exclusive));

    spec.readOnly = true;
    ASSERT_EQ(mount(spec), 0);
    std::vector<std::uint8_t> data(512, 1);
    Reply reply = transfer(0, MajorFunction::Write, 0, data);
    EXPECT_EQ(reply.status, STATUS_MEDIA_WRITE_PROTECTED);
    EXPECT_EQ(reply.information, 0u);
    EXPECT_EQ(volume(0).state().bytesWritten, 0u);
    EXPECT_EQ(transfer(0, MajorFunction::Read, 0, data).status, STATUS_SUCCESS);
    kernel::KernelFile other;
    EXPECT_FALSE(other.open(spec.path, {}));
    // The read-only mount does hold a lock: the exclusive probe sees it, where the same probe
    // found nothing after the unmount above.
    EXPECT_TRUE(kernel::KernelFile::isLockedByOther(spec.path, kernel::FileLock::Exclusive));
}

TEST_F(DriverTest, FlushReachesTheStoreAndAnEmptySlotHasNoMedia) {
    auto flush = [this](std::uint32_t slot) {
        kernel::Request request(MajorFunction::FlushBuffers);
        NtStatus status = kernel::callDriver(volumeDevice(slot), request);
        // callDriver may complete the flush itself or queue it; both ways end in one final status.
        return status == STATUS_PENDING ? request.wait() : status;
    };
    EXPECT_EQ(flush(0), STATUS_NO_MEDIA_IN_DEVICE);

    MountSpec spec;
    spec.kind = dc::BACKING_FILE;
    spec.path = path("flush.vxc");
    spec.dataSize = 1 << 16;
    ASSERT_EQ(mount(spec), 0);
    std::vector<std::uint8_t> data = pattern(4096, 7);
    ASSERT_EQ(transfer(0, MajorFunction::Write, 0, data).status, STATUS_SUCCESS);
    EXPECT_EQ(flush(0), STATUS_SUCCESS);
    ASSERT_EQ(unmount(0), STATUS_SUCCESS);

    // The same flush must also succeed on a volume with no file behind it. The path is cleared
    // because a RAM container has none.
    spec.kind = dc::BACKING_RAM;
    spec.path.clear();
    ASSERT_EQ(mount(spec), 0);
    EXPECT_EQ(flush(0), STATUS_SUCCESS);
}

TEST_F(DriverTest, AContainerThatBecomesUnreadableLosesTheMedia) {
    MountSpec spec;
    spec.kind = dc::BACKING_FILE;
    spec.path = path("lost.vxc");
    spec.dataSize = 1 << 20;
    ASSERT_EQ(mount(spec), 0);
    // Writes the whole volume, so the file really holds data that the truncation can take away.
    std::vector<std::uint8_t> fill(1 << 20, 0);
    ASSERT_EQ(transfer(0, MajorFunction::Write, 0, fill).status, STATUS_SUCCESS);
    // Puts the device in the state of having a file system on it, the setting in which
    // kDoVerifyVolume is checked below.
    volumeDevice(0).setFileSystemMounted(true);

    QueueHold hold(volume(0));
    // Over one range, so that they are served one after another in this order.
    std::vector<std::unique_ptr<Pending>> queued;
    // The ranges start at 0, 512, 1024 and 1536 and are 4096 long, so each overlaps all the
    // others. Reads and writes alternate, beginning with a read, which is the request that runs
    // into the empty file.
    for (int i = 0; i < 4; ++i) {
        queued.push_back(std::make_unique<Pending>(i % 2 ? MajorFunction::Write : MajorFunction::Read,
                                                   512u * static_cast<unsigned>(i), 4096));
        ASSERT_EQ(kernel::callDriver(volumeDevice(0), queued.back()->request), STATUS_PENDING);
    }
    // The container file loses its data under the mounted volume.
    ASSERT_EQ(::truncate(spec.path.c_str(), 0), 0);
    hold.release();

    // The request that hits the failure reports it itself. Those behind it are cancelled without a
    // transfer, so their byte counts stay 0.
    EXPECT_EQ(queued[0]->request.wait(), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(queued[0]->request.information(), 0u);
    for (std::size_t i = 1; i < queued.size(); ++i) {
        EXPECT_EQ(queued[i]->request.wait(), STATUS_CANCELLED) << i;
        EXPECT_EQ(queued[i]->request.information(), 0u);
    }
    EXPECT_TRUE(volume(0).mediaLost());
    EXPECT_TRUE(volumeDevice(0).flags() & kernel::kDoVerifyVolume);
    auto lines = debugLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "(!!!) ERROR yyy0\n"), lines.end());

    // New transfers are turned away for as long as the loss lasts, a different status from the one
    // that the queued requests received.
    std::vector<std::uint8_t> later(512);
    EXPECT_EQ(transfer(0, MajorFunction::Read, 0, later).status, STATUS_NO_MEDIA_IN_DEVICE);
    EXPECT_EQ(transfer(0, MajorFunction::Write, 0, later).status, STATUS_NO_MEDIA_IN_DEVICE);
    // Disk requests are still answered; the query reports the loss.
    EXPECT_EQ(volumeRequest(0, dc::IOCTL_DISK_GET_LENGTH_INFO, {}, 8).status, STATUS_SUCCESS);
    EXPECT_TRUE(volume(0).state().mediaLost);
    // A volume that lost its media can still be unmounted, and that clears the loss so the slot
    // can be used again.
    ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    EXPECT_FALSE(volume(0).mediaLost());
}

TEST_F(DriverTest, CancellingAQueuedRequestCompletesItOnce) {
    ASSERT_EQ(mount({}), 0);
    QueueHold hold(volume(0));
    Pending first(MajorFunction::Read, 0, 512);
    Pending second(MajorFunction::Read, 512, 512);
    std::atomic<int> completions{0};
    // The callback counts completions, so a request finished by both the canceller and a worker
    // would show up as 2.
    first.request.setCompletionCallback([&](kernel::Request& r) {
        EXPECT_EQ(r.status(), STATUS_CANCELLED);
        ++completions;
    });
    ASSERT_EQ(kernel::callDriver(volumeDevice(0), first.request), STATUS_PENDING);
    ASSERT_EQ(kernel::callDriver(volumeDevice(0), second.request), STATUS_PENDING);
    // The held queue keeps the workers away, so cancel() wins for certain and completes the
    // request before it returns. The second call finds nothing left to cancel and says so.
    EXPECT_TRUE(first.request.cancel());
    EXPECT_FALSE(first.request.cancel());
    EXPECT_EQ(completions, 1);
    // Cancelling takes the request out of the queue; just the second one remains.
    EXPECT_EQ(volume(0).queue().count(), 1u);
    hold.release();
    EXPECT_EQ(second.request.wait(), STATUS_SUCCESS);
    // Checked again once the queue has run: the cancelled request must not be served after all.
    EXPECT_EQ(completions, 1);
}

TEST_F(DriverTest, UnloadCompletesEveryQueuedRequest) {
    ASSERT_EQ(mount({}), 0);
    QueueHold hold(volume(0));
    std::vector<std::unique_ptr<Pending>> waiting;
    for (int i = 0; i < 8; ++i) {
        waiting.push_back(
            std::make_unique<Pending>(MajorFunction::Write, 512u * static_cast<unsigned>(i), 512));
        ASSERT_EQ(kernel::callDriver(volumeDevice(0), waiting.back()->request), STATUS_PENDING);
    }
    // Must come before unload(): the destructor of hold would otherwise call into a volume that no
    // longer exists.
    hold.dismiss(); // the volume goes with the driver, its requests still held
    m_driver.unload();
    // Cancelled by the workers as they end: never left hanging.
    for (auto& pending : waiting) {
        // There is no wait() here on purpose: every request has to be complete by the time
        // unload() returns.
        EXPECT_TRUE(pending->request.isCompleted());
        EXPECT_EQ(pending->request.status(), STATUS_CANCELLED);
    }
    EXPECT_EQ(kernel::findDevice("VaultexVolume0"), nullptr);
}

TEST_F(DriverTest, ARequestOfAnEarlierMountNeverReachesTheNextContainer) {
    ASSERT_EQ(mount({}), 0);
    QueueHold hold(volume(0));
    Pending stale(MajorFunction::Write, 0, 4096);
    std::fill(stale.buffer.begin(), stale.buffer.end(), 0x77);
    ASSERT_EQ(kernel::callDriver(volumeDevice(0), stale.request), STATUS_PENDING);
    // The unmount succeeds although a write is still queued; that write now belongs to a mount
    // that is gone.
    ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    MountSpec next;
    // Without a cipher a read returns the stored bytes as they are, so an untouched container
    // shows as zeros and a stray 0x77 would be seen.
    next.cipherId = CIPHER_NONE;
    ASSERT_EQ(mount(next), 0);
    // Released only after the second mount, so that the old write meets a volume that is mounted
    // again and could take it.
    hold.release();
    EXPECT_EQ(stale.request.wait(), STATUS_INVALID_PARAMETER);
    // Filled with 0xFF so that the zeros compared below must come from the read.
    std::vector<std::uint8_t> data(4096, 0xFF);
    ASSERT_EQ(transfer(0, MajorFunction::Read, 0, data).status, STATUS_SUCCESS);
    EXPECT_EQ(data, std::vector<std::uint8_t>(4096, 0)); // the new RAM container is untouched
}

TEST_F(DriverTest, EncryptedWritesAllocateOnlyForALargerWriteThanBefore) {
    ASSERT_EQ(mount({}), 0);
    std::vector<std::uint8_t> data(4096, 3);
    ASSERT_EQ(transfer(0, MajorFunction::Write, 0, data).status, STATUS_SUCCESS);
    EXPECT_EQ(volume(0).scratchCapacity(), 4096u);
    data.resize(1024);
    ASSERT_EQ(transfer(0, MajorFunction::Write, 0, data).status, STATUS_SUCCESS);
    // The smaller write reuses the 4096-byte scratch buffer, which does not shrink.
    EXPECT_EQ(volume(0).scratchCapacity(), 4096u);

    // Refuses allocations of exactly 8192 bytes, which is what the next write asks for because the
    // 4096-byte scratch buffer is too small for it.
    kernel::setAllocationFailure([](std::size_t size) { return size == 8192; });
    data.resize(8192);
    EXPECT_EQ(transfer(0, MajorFunction::Write, 0, data).status, STATUS_INVALID_PARAMETER);
    kernel::setAllocationFailure(nullptr);
    auto lines = debugLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "(!!!) ERROR: can not allocate 8192\n");
    EXPECT_FALSE(volume(0).mediaLost()); // no store failure, no media loss
    // The same write succeeds once memory is available again, so the failed attempt left the
    // volume usable, and the scratch buffer grows to 8192.
    ASSERT_EQ(transfer(0, MajorFunction::Write, 0, data).status, STATUS_SUCCESS);
    EXPECT_EQ(volume(0).scratchCapacity(), 8192u);
}

// Unmount and mount in a loop while other threads read and write: unmount must wait for a
// running transfer and never free the store or the cipher under it.
TEST_F(DriverTest, UnmountDuringTransfersIsSafe) {
    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> succeeded{0};
    // Walks the 1 MiB volume in 16 KiB steps and starts again at 0 after 64 transfers. Three
    // failures are normal here: no media between two mounts, and an invalid parameter or a
    // cancellation for a request overtaken by an unmount. Any other status counts as unexpected.
    auto io = [&](MajorFunction major, std::uint8_t seed) {
        std::vector<std::uint8_t> data = pattern(16384, seed);
        std::uint64_t offset = 0;
        while (!stop) {
            Reply reply = transfer(0, major, offset, data);
            if (reply.status == STATUS_SUCCESS) {
                ++succeeded;
            } else if (reply.status != STATUS_NO_MEDIA_IN_DEVICE &&
                       reply.status != STATUS_INVALID_PARAMETER && reply.status != STATUS_CANCELLED) {
                ++unexpected;
            }
            offset = (offset + 16384) % (1 << 20);
        }
    };
    std::thread reader(io, MajorFunction::Read, 1);
    std::thread writer(io, MajorFunction::Write, 2);
    MountSpec spec;
    for (int i = 0; i < 200; ++i) {
        // The cipher changes with each mount, so a transfer that used the previous round's cipher
        // would be working with a different one from the current volume's.
        spec.cipherId = i % 2 ? CIPHER_AES256 : CIPHER_BLOWFISH448;
        ASSERT_EQ(mount(spec), 0);
        std::this_thread::yield();
        ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    }
    stop = true;
    // Both threads use the locals above by reference, so they must end before the result is read
    // and the test returns.
    reader.join();
    writer.join();
    EXPECT_EQ(unexpected, 0);
}
