#include "common/ByteOrder.h"
#include "common/ControlRecords.h"
#include "driver/DriverInstance.h"
#include "driver/RequestQueue.h"
#include "driver/tests/DriverFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace vx;
using namespace vx::driver;
using kernel::MajorFunction;
using vx::driver::testing::DriverTest;
namespace dc = vx::control;

namespace {

struct Sent {
    Sent(std::uint64_t offset, std::uint32_t length) : buffer(length), request(MajorFunction::Read) {
        request.setTransfer(offset, buffer.data(), length);
    }
    std::vector<std::uint8_t> buffer;
    kernel::Request request;
};

} // namespace

// The queue's rule by itself: separate requests get lanes of their own at once, a request
// that overlaps one in progress or one queued before it waits, and those behind it that
// overlap nothing go first.
TEST(RequestQueueTest, SeparateRequestsGoAtOnceAndOverlappingOnesInArrivalOrder) {
    RequestQueue queue;
    queue.prepare();
    queue.setLanes(3);
    Sent a(0, 4096), b(8192, 4096), c(2048, 4096), d(16384, 4096), e(4096, 4096), f(32768, 512);
    EXPECT_EQ(queue.admit(a.request), 0);
    EXPECT_EQ(queue.admit(b.request), 1);  // beside a
    EXPECT_EQ(queue.admit(c.request), -1); // over a
    EXPECT_EQ(queue.admit(d.request), -1); // behind c in the queue
    EXPECT_EQ(queue.admit(e.request), -1); // over c, queued before it
    EXPECT_TRUE(c.request.isPending());
    EXPECT_EQ(queue.count(), 3u);

    unsigned lane = 99;
    EXPECT_EQ(queue.takeNext(lane), &d.request); // c and e wait
    EXPECT_EQ(lane, 2u);
    EXPECT_EQ(queue.takeNext(lane), nullptr); // every lane busy
    queue.finish(1);                          // b
    EXPECT_EQ(queue.takeNext(lane), nullptr); // c still over a, e over c
    queue.finish(0);                          // a
    EXPECT_EQ(queue.takeNext(lane), &c.request);
    EXPECT_EQ(queue.takeNext(lane), nullptr); // e over c in progress
    queue.finish(lane);
    EXPECT_EQ(queue.takeNext(lane), &e.request);
    queue.finish(lane);
    queue.finish(2);
    EXPECT_EQ(queue.count(), 0u);

    // Held: nothing is admitted or taken until the hold ends.
    queue.hold(true);
    EXPECT_EQ(queue.admit(f.request), -1);
    EXPECT_EQ(queue.takeNext(lane), nullptr);
    queue.hold(false);
    EXPECT_EQ(queue.takeNext(lane), &f.request);
    queue.finish(lane);
}

// A request that finds its volume idle is served on the thread that brings it: complete
// when callDriver returns, its completion run on that thread.
TEST_F(DriverTest, AnIdleVolumeServesARequestOnTheThreadThatBringsIt) {
    ASSERT_EQ(mount({}), 0);
    std::vector<std::uint8_t> data(4096, 5);
    kernel::Request request(MajorFunction::Write);
    request.setTransfer(0, data.data(), 4096);
    std::thread::id completedOn;
    request.setCompletionCallback([&](kernel::Request&) { completedOn = std::this_thread::get_id(); });
    EXPECT_EQ(kernel::callDriver(volumeDevice(0), request), STATUS_SUCCESS);
    EXPECT_EQ(completedOn, std::this_thread::get_id());
    EXPECT_EQ(request.information(), 4096u);
    EXPECT_EQ(volume(0).queue().count(), 0u);
}

namespace {

// Every sector the test writes carries who wrote it: the mount, the writer, the write's
// sequence number and the sector's own volume offset, then bytes derived from them.
constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kVolumeBytes = 1 << 20;
constexpr std::uint32_t kBusyBytes = 64 * 1024; // where most requests go, so that many overlap
constexpr std::uint32_t kMagic = 0x56584332;
constexpr std::uint32_t kFirstWriter = 0xFF; // the whole volume, written right after the mount

struct Stamp {
    std::uint32_t mount = 0;
    std::uint32_t writer = 0;
    std::uint32_t sequence = 0;
};

void stamp(std::uint8_t* sector, std::uint64_t offset, const Stamp& s) {
    storeLe32(sector, kMagic);
    storeLe32(sector + 4, s.mount);
    storeLe32(sector + 8, s.writer);
    storeLe32(sector + 12, s.sequence);
    storeLe64(sector + 16, offset);
    for (std::uint32_t i = 24; i < kSector; ++i) {
        sector[i] =
            static_cast<std::uint8_t>(s.mount * 131 + s.writer * 31 + s.sequence * 7 + i + offset / kSector);
    }
}

// The stamp of a sector read back, or nothing when it is damaged or sits at another offset.
std::optional<Stamp> stampOf(const std::uint8_t* sector, std::uint64_t offset) {
    if (loadLe32(sector) != kMagic || loadLe64(sector + 16) != offset) {
        return std::nullopt;
    }
    Stamp s{loadLe32(sector + 4), loadLe32(sector + 8), loadLe32(sector + 12)};
    std::uint8_t expected[kSector];
    stamp(expected, offset, s);
    if (std::memcmp(expected, sector, kSector) != 0) {
        return std::nullopt;
    }
    return s;
}

// The range of a writer's write number `sequence` (so that a reader knows it without
// asking): mostly a few sectors in the busy part of the volume, now and then half a MiB
// (which the cipher pool serves in pieces, on the Twofish mounts at least: AES with the
// processor's instructions keeps a transfer that small on its serving thread).
struct Range {
    std::uint64_t offset;
    std::uint32_t length;
};
Range writeRange(std::uint32_t writer, std::uint32_t sequence) {
    std::uint32_t h = (writer + 1) * 2654435761u ^ sequence * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    if (h % 16 == 0) {
        return {(h >> 8) % 2 * (kVolumeBytes / 4), kVolumeBytes / 2}; // never the last quarter
    }
    std::uint32_t sectors = 1 + (h >> 4) % 32;
    std::uint32_t first = (h >> 12) % (kBusyBytes / kSector - sectors + 1);
    return {std::uint64_t{first} * kSector, sectors * kSector};
}

class ConcurrentServiceTest : public DriverTest {
protected:
    std::string configuration() const override {
        return "[Options]\nVolumeThreads = dword:00000004\nCipherThreads = dword:00000004\n";
    }
};

} // namespace

// Many threads read and write overlapping and separate ranges of one volume while it is
// unmounted under them, loses its media, and is mounted again on other containers (AES and
// Twofish in turn). A read that succeeds within one mount must hold, in every sector, a
// whole sector of a write of that mount at that offset; and where it shows one write, the
// rest of that write's range in the read must not show an older write of the same writer
// (a torn or reordered overlap). At the end, no sector may show a write that a later write
// of the same writer covered.
TEST_F(ConcurrentServiceTest, OverlappingRequestsKeepTheirOrderThroughUnmountAndMediaLoss) {
    constexpr std::uint32_t kMounts = 10; // every third loses its media; the last does not
    constexpr std::uint32_t kWriters = 4;
    constexpr std::uint32_t kReaders = 4;
    // (mount << 1) | 1 while a mount is in use, (mount << 1) while it is being ended or cut.
    std::atomic<std::uint32_t> phase{0};
    // Writers send only while allowed, and a mount changes only when none is sending: a
    // write stamped for one mount could otherwise rightly reach the next container, sent
    // after that mount. (Reads go on through every change.)
    std::atomic<bool> writersAllowed{false};
    std::atomic<int> writersSending{0};
    std::atomic<bool> stop{false};
    std::atomic<int> faults{0};
    std::atomic<int> badStatus{0};
    std::atomic<int> goodReads{0};
    std::vector<std::vector<bool>> written(kWriters); // each writer's own: its writes that succeeded

    auto send = [&](MajorFunction major, std::uint64_t offset, std::vector<std::uint8_t>& buffer,
                    std::uint32_t length) {
        kernel::Request request(major);
        request.setTransfer(offset, buffer.data(), length);
        NtStatus status = kernel::callDriver(volumeDevice(0), request);
        if (status == STATUS_PENDING) {
            status = request.wait();
        }
        if (!vx::driver::testing::endedAsARaceMayEnd(status)) {
            ++badStatus;
        }
        return status;
    };
    // Checks a read of [offset, offset + length) served wholly within mount `mount`.
    auto check = [&](const std::uint8_t* data, std::uint64_t offset, std::uint32_t length,
                     std::uint32_t mount) {
        const std::uint32_t sectors = length / kSector;
        std::vector<Stamp> seen(sectors);
        for (std::uint32_t s = 0; s < sectors; ++s) {
            auto found = stampOf(data + std::size_t{s} * kSector, offset + std::uint64_t{s} * kSector);
            if (!found || found->mount != mount) {
                ++faults;
                return;
            }
            seen[s] = *found;
        }
        for (std::uint32_t s = 0; s < sectors; ++s) {
            if (seen[s].writer == kFirstWriter) {
                continue;
            }
            Range w = writeRange(seen[s].writer, seen[s].sequence);
            for (std::uint32_t t = 0; t < sectors; ++t) {
                std::uint64_t at = offset + std::uint64_t{t} * kSector;
                bool inside = at >= w.offset && at < w.offset + w.length;
                bool older = seen[t].writer == kFirstWriter ||
                             (seen[t].writer == seen[s].writer && seen[t].sequence < seen[s].sequence);
                if (inside && older) {
                    ++faults;
                    return;
                }
            }
        }
    };

    auto writer = [&](std::uint32_t id) {
        std::vector<std::uint8_t> buffer(kVolumeBytes / 2);
        std::uint32_t sequence = 0;
        while (!stop) {
            ++writersSending;
            if (!writersAllowed) {
                --writersSending;
                std::this_thread::yield();
                continue;
            }
            ++sequence;
            const std::uint32_t now = phase.load();
            Range r = writeRange(id, sequence);
            for (std::uint32_t s = 0; s < r.length; s += kSector) {
                stamp(buffer.data() + s, r.offset + s, Stamp{now >> 1, id, sequence});
            }
            NtStatus status = send(MajorFunction::Write, r.offset, buffer, r.length);
            written[id].resize(sequence + 1);
            written[id][sequence] = status == STATUS_SUCCESS && phase.load() == now && (now & 1);
            --writersSending;
        }
    };
    auto reader = [&](std::uint32_t id) {
        std::vector<std::uint8_t> buffer(kVolumeBytes);
        for (std::uint32_t round = id; !stop; ++round) {
            Range r = round % 8 == 0 ? Range{0, kVolumeBytes} : writeRange(kWriters + id, round);
            const std::uint32_t before = phase.load();
            if (send(MajorFunction::Read, r.offset, buffer, r.length) == STATUS_SUCCESS && (before & 1) &&
                phase.load() == before) {
                ++goodReads;
                check(buffer.data(), r.offset, r.length, before >> 1);
            }
        }
    };

    std::vector<std::jthread> threads; // joined as they go
    for (std::uint32_t i = 0; i < kWriters + kReaders; ++i) {
        if (i < kWriters) {
            threads.emplace_back(writer, i);
        } else {
            threads.emplace_back(reader, i - kWriters);
        }
    }
    // Stops them before they are joined, also when an assertion ends the test early.
    struct StopOnExit {
        std::atomic<bool>& stop;
        ~StopOnExit() { stop = true; }
    } stopOnExit{stop};
    for (std::uint32_t m = 1; m <= kMounts; ++m) {
        MountSpec spec = fileMount("overlap" + std::to_string(m) + ".vxc", kVolumeBytes,
                                   m % 2 ? CIPHER_AES256 : CIPHER_TWOFISH256, "mount " + std::to_string(m));
        // Full size from the start: the readers never stop, and a read past a file's end
        // would lose the media before the first stamps are in.
        std::FILE* file = std::fopen(spec.path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        ASSERT_EQ(::truncate(spec.path.c_str(), kVolumeBytes), 0);
        ASSERT_EQ(mount(spec), 0);
        std::vector<std::uint8_t> image(kVolumeBytes);
        for (std::uint32_t s = 0; s < kVolumeBytes; s += kSector) {
            stamp(image.data() + s, s, Stamp{m, kFirstWriter, 0});
        }
        ASSERT_EQ(transfer(0, MajorFunction::Write, 0, image).status, STATUS_SUCCESS);
        phase = (m << 1) | 1;
        writersAllowed = true;
        const int before = goodReads;
        for (int wait = 0; wait < 3000 && goodReads < before + 48; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        phase = m << 1;
        if (m % 3 == 0) {
            // The container loses its data under the running transfers: the next read past
            // the file's end loses the media; every request still queued is cancelled.
            ASSERT_EQ(::truncate(spec.path.c_str(), 0), 0);
            std::vector<std::uint8_t> last(kSector);
            (void)transfer(0, MajorFunction::Read, kVolumeBytes - kSector, last);
            EXPECT_TRUE(volume(0).mediaLost());
        }
        if (m == kMounts) {
            break; // the last mount stays for the final look
        }
        writersAllowed = false;
        while (writersSending != 0) {
            std::this_thread::yield();
        }
        ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    }
    stop = true;
    threads.clear();
    EXPECT_GT(goodReads, static_cast<int>(kMounts));
    EXPECT_EQ(badStatus, 0);
    EXPECT_EQ(faults, 0);

    // The last mount, now quiet: no sector shows a write that a later successful write of
    // the same writer (sent and served within that mount) covered.
    std::vector<std::uint8_t> image(kVolumeBytes);
    ASSERT_EQ(transfer(0, MajorFunction::Read, 0, image).status, STATUS_SUCCESS);
    int overwritten = 0;
    for (std::uint32_t s = 0; s < kVolumeBytes; s += kSector) {
        auto found = stampOf(image.data() + s, s);
        ASSERT_TRUE(found) << s;
        if (found->writer == kFirstWriter) {
            continue;
        }
        const auto& mine = written[found->writer];
        for (std::uint32_t later = found->sequence + 1; later < mine.size(); ++later) {
            Range w = writeRange(found->writer, later);
            if (mine[later] && s >= w.offset && s < w.offset + w.length) {
                ++overwritten;
            }
        }
    }
    EXPECT_EQ(overwritten, 0);
}

namespace {

// "VolumeThreads": that many lanes (and workers) for each volume, kept once an encrypted
// container is mounted (each lane then has its own copy of the cipher). No value, 0 or a
// value of another type: one per processor, at most eight.
using LaneSetting = std::tuple<const char*, unsigned>;
class VolumeThreadsSetting : public DriverTest, public ::testing::WithParamInterface<LaneSetting> {
protected:
    std::string configuration() const override { return std::get<0>(GetParam()); }
};

} // namespace

TEST_P(VolumeThreadsSetting, GivesEachVolumeThatManyLanes) {
    const unsigned lanes =
        std::get<1>(GetParam()) != 0
            ? std::get<1>(GetParam())
            : std::clamp(std::thread::hardware_concurrency(), 1u, DriverInstance::kDefaultVolumeThreadsLimit);
    EXPECT_EQ(volume(1).queue().lanes(), lanes);
    ASSERT_EQ(mount({}), 0);
    EXPECT_EQ(volume(0).queue().lanes(), lanes);
    std::vector<std::uint8_t> data(4096, 9);
    EXPECT_EQ(transfer(0, MajorFunction::Write, 0, data).status, STATUS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Values, VolumeThreadsSetting,
                         ::testing::Values(LaneSetting{"", 0u},
                                           LaneSetting{"[Options]\nVolumeThreads = dword:00000000\n", 0u},
                                           LaneSetting{"[Options]\nVolumeThreads = dword:00000001\n", 1u},
                                           LaneSetting{"[Options]\nVolumeThreads = dword:00000003\n", 3u},
                                           LaneSetting{"[Options]\nVolumeThreads = \"4\"\n", 0u}));
