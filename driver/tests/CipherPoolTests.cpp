#include "common/ByteOrder.h"
#include "common/ControlRecords.h"
#include "common/crypto/VolumeCrypto.h"
#include "driver/DriverInstance.h"
#include "driver/tests/DriverFixture.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <tuple>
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

std::unique_ptr<crypto::BlockCipher> referenceCipher(std::uint32_t id, const std::string& passPhrase) {
    auto cipher = crypto::createCipher(id);
    auto material = vx::driver::testing::keyMaterial();
    SecureBuffer pass = SecureBuffer::fromText(passPhrase);
    crypto::DeriveVolumeKey(*cipher, &pass, std::span<const std::uint8_t, kKeyMaterialSize>(material));
    return cipher;
}

std::vector<std::uint8_t> readFile(const std::string& file, std::uint64_t offset, std::size_t length) {
    std::vector<std::uint8_t> data(length);
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(length));
    EXPECT_EQ(static_cast<std::size_t>(in.gcount()), length);
    return data;
}

class CipherPoolTest : public DriverTest {
protected:
    std::string configuration() const override { return "[Options]\nCipherThreads = dword:00000004\n"; }
};

} // namespace

// Large transfers are cut into pieces that four threads cipher at once. The container must
// hold exactly the bytes one thread would have stored (the stored form binds every container
// already written), the caller's write buffer stays as it was, and reads give the plaintext,
// also for lengths that do not divide into whole pieces.
TEST_F(CipherPoolTest, PiecesCipheredInParallelStoreWhatOneThreadWould) {
    const std::uint64_t dataOffset = 8192;
    for (std::uint32_t cipher : {CIPHER_AES256, CIPHER_BLOWFISH448, CIPHER_TWOFISH256, CIPHER_CAST256}) {
        MountSpec spec;
        spec.kind = dc::BACKING_FILE;
        spec.path = path("pool" + std::to_string(cipher) + ".vxc");
        spec.dataSize = 8 << 20;
        spec.dataOffset = dataOffset;
        spec.cipherId = cipher;
        ASSERT_EQ(mount(spec), 0);
        EXPECT_EQ(volume(0).cipherPoolThreads(), 3u);
        auto check = referenceCipher(cipher, spec.passPhrase);
        // For the slow ciphers, 128 KiB: two pieces; 1 MiB + 512: a short last piece; 5 MiB - 4 KiB:
        // four large ones. AES with the processor's instructions, whose pieces must be larger to
        // pay for a hand-off, may be cut only there.
        for (auto [offset, length] : {std::tuple<std::uint64_t, std::uint32_t>{0, 128 * 1024},
                                      {4096, (1 << 20) + 512},
                                      {(2 << 20) + 512, (5 << 20) - 4096}}) {
            SCOPED_TRACE(::testing::Message()
                         << "cipher " << cipher << " offset " << offset << " length " << length);
            const std::vector<std::uint8_t> plain =
                pattern(length, static_cast<std::uint8_t>(cipher + offset));
            std::vector<std::uint8_t> data = plain;
            Reply written = transfer(0, MajorFunction::Write, offset, data);
            ASSERT_EQ(written.status, STATUS_SUCCESS);
            EXPECT_EQ(written.information, length);
            EXPECT_EQ(data, plain);

            std::vector<std::uint8_t> expected = plain;
            ASSERT_TRUE(crypto::storeEncrypt(*check, expected.data(), offset, expected.size()));
            EXPECT_TRUE(readFile(spec.path, dataOffset + offset, length) == expected);

            std::vector<std::uint8_t> back(length, 0);
            Reply read = transfer(0, MajorFunction::Read, offset, back);
            ASSERT_EQ(read.status, STATUS_SUCCESS);
            EXPECT_EQ(read.information, length);
            EXPECT_TRUE(back == plain);
        }
        ASSERT_EQ(unmount(0), STATUS_SUCCESS);
        EXPECT_EQ(volume(0).cipherPoolThreads(), 0u);
    }
    // A volume without a cipher has nothing to share out.
    MountSpec plain;
    plain.cipherId = CIPHER_NONE;
    ASSERT_EQ(mount(plain), 0);
    EXPECT_EQ(volume(0).cipherPoolThreads(), 0u);
}

// A container file cut inside a large transfer. Twofish is slow enough that a 2 MiB read is
// always cut into pieces: those wholly past the end fail, so the request fails, after every
// piece in flight has finished (the buffers are the caller's), and the media is lost. Without
// a cipher the worker reads it at once: the part past the end reads as zeros, never as the
// buffer's old bytes.
TEST_F(CipherPoolTest, AContainerCutInsideALargeTransfer) {
    for (std::uint32_t cipher : {CIPHER_TWOFISH256, CIPHER_NONE}) {
        SCOPED_TRACE(cipher);
        MountSpec spec;
        spec.kind = dc::BACKING_FILE;
        spec.path = path("cut" + std::to_string(cipher) + ".vxc");
        spec.dataSize = 4 << 20;
        spec.cipherId = cipher;
        ASSERT_EQ(mount(spec), 0);
        const std::vector<std::uint8_t> plain = pattern(2 << 20, 9);
        std::vector<std::uint8_t> data = plain;
        ASSERT_EQ(transfer(0, MajorFunction::Write, 0, data).status, STATUS_SUCCESS);
        ASSERT_EQ(::truncate(spec.path.c_str(), 1 << 20), 0);
        std::fill(data.begin(), data.end(), 0xEE);
        Reply read = transfer(0, MajorFunction::Read, 0, data);
        if (cipher == CIPHER_NONE) {
            ASSERT_EQ(read.status, STATUS_SUCCESS);
            EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + (1 << 20), data.begin()));
            EXPECT_TRUE(
                std::all_of(data.begin() + (1 << 20), data.end(), [](std::uint8_t b) { return b == 0; }));
            EXPECT_FALSE(volume(0).mediaLost());
        } else {
            EXPECT_EQ(read.status, STATUS_INVALID_PARAMETER);
            EXPECT_TRUE(volume(0).mediaLost());
            auto lines = debugLines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), "(!!!) ERROR yyy0\n"), lines.end());
            EXPECT_EQ(transfer(0, MajorFunction::Write, 0, data).status, STATUS_NO_MEDIA_IN_DEVICE);
        }
        ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    }
}

namespace {

// "CipherThreads" counts the worker: the pool has one thread fewer. No value (or 0): one per
// processor up to the default limit; a value above the maximum is capped.
class CipherThreadsSetting : public DriverTest,
                             public ::testing::WithParamInterface<std::tuple<const char*, unsigned>> {
protected:
    std::string configuration() const override { return std::get<0>(GetParam()); }
};

unsigned processorDefault() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, DriverInstance::kDefaultCipherThreadsLimit);
}

} // namespace

TEST_P(CipherThreadsSetting, GivesThePoolThatMany) {
    unsigned threads = std::get<1>(GetParam());
    if (threads == 0) {
        threads = processorDefault();
    }
    ASSERT_EQ(mount({}), 0);
    EXPECT_EQ(volume(0).cipherPoolThreads(), threads - 1);
    // The pool is made again at every mount.
    ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    ASSERT_EQ(mount({}), 0);
    EXPECT_EQ(volume(0).cipherPoolThreads(), threads - 1);
    std::vector<std::uint8_t> data = pattern(512 * 1024, 4);
    const std::vector<std::uint8_t> plain = data;
    ASSERT_EQ(transfer(0, MajorFunction::Write, 0, data).status, STATUS_SUCCESS);
    std::fill(data.begin(), data.end(), 0);
    ASSERT_EQ(transfer(0, MajorFunction::Read, 0, data).status, STATUS_SUCCESS);
    EXPECT_TRUE(data == plain);
}

INSTANTIATE_TEST_SUITE_P(Values, CipherThreadsSetting,
                         ::testing::Values(std::make_tuple("", 0u),
                                           std::make_tuple("[Options]\nCipherThreads = dword:00000000\n", 0u),
                                           std::make_tuple("[Options]\nCipherThreads = dword:00000001\n", 1u),
                                           std::make_tuple("[Options]\nCipherThreads = dword:00000002\n", 2u),
                                           std::make_tuple("[Options]\nCipherThreads = \"4\"\n", 0u),
                                           std::make_tuple("[Options]\nCipherThreads = dword:00000400\n",
                                                           DriverInstance::kMaxCipherThreads)));

namespace {

// Every sector the stress test writes carries who wrote it: the mount, the writer, the
// write's sequence number and the sector's own volume offset, then bytes derived from them.
constexpr std::uint32_t kSector = 512;
constexpr std::uint32_t kChunk = 256 * 1024; // the unit of every write: four pieces
constexpr std::uint32_t kChunks = 16;
constexpr std::uint32_t kVolumeBytes = kChunk * kChunks;
constexpr std::uint32_t kMagic = 0x56584331;

struct Stamp {
    std::uint32_t mount = 0;
    std::uint32_t writer = 0;
    std::uint32_t sequence = 0;
    bool operator==(const Stamp&) const = default;
};

void stampChunk(std::uint8_t* chunk, std::uint64_t offset, const Stamp& stamp) {
    for (std::uint32_t s = 0; s < kChunk; s += kSector) {
        std::uint8_t* sector = chunk + s;
        storeLe32(sector, kMagic);
        storeLe32(sector + 4, stamp.mount);
        storeLe32(sector + 8, stamp.writer);
        storeLe32(sector + 12, stamp.sequence);
        storeLe64(sector + 16, offset + s);
        for (std::uint32_t i = 24; i < kSector; ++i) {
            sector[i] = static_cast<std::uint8_t>(stamp.mount * 131 + stamp.writer * 31 + stamp.sequence * 7 +
                                                  i + (offset + s) / kSector);
        }
    }
}

// The stamp of a chunk read back whole, or nothing when a sector is damaged, sits at another
// offset, or comes from another write than its neighbours.
std::optional<Stamp> chunkStamp(const std::uint8_t* chunk, std::uint64_t offset) {
    std::optional<Stamp> first;
    std::vector<std::uint8_t> expected(kChunk);
    for (std::uint32_t s = 0; s < kChunk; s += kSector) {
        const std::uint8_t* sector = chunk + s;
        if (loadLe32(sector) != kMagic || loadLe64(sector + 16) != offset + s) {
            return std::nullopt;
        }
        Stamp stamp{loadLe32(sector + 4), loadLe32(sector + 8), loadLe32(sector + 12)};
        if (first && !(*first == stamp)) {
            return std::nullopt;
        }
        first = stamp;
    }
    stampChunk(expected.data(), offset, *first);
    if (std::memcmp(expected.data(), chunk, kChunk) != 0) {
        return std::nullopt;
    }
    return first;
}

constexpr std::uint32_t kInitialWriter = 0xFF;

// A lock taken in the order its takers came. The senders below take it again as soon as they
// have let it go; a plain mutex may go back to one of them every time, and the mounting
// thread then waits for ever (seen on 15 processors).
class FirstComeGate {
public:
    void lock() {
        std::unique_lock lock(m_mutex);
        const std::uint64_t ticket = m_next++;
        m_turn.wait(lock, [&] { return m_serving == ticket; });
    }
    void unlock() {
        {
            std::lock_guard lock(m_mutex);
            ++m_serving;
        }
        m_turn.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_next = 0;
    std::uint64_t m_serving = 0;
};

} // namespace

// Many readers and writers on one volume whose transfers are ciphered by the pool, while the
// volume is unmounted under them or loses its media, and mounted again on another container
// (alternately AES and Twofish). A read that succeeds must hold, in every chunk, one whole
// write of the container mounted when it was sent: never another mount's data, another
// writer's chunk, or a mix of two writes (a half-done transfer).
TEST_F(CipherPoolTest, ConcurrentTransfersNeverSeeAnotherRequestsOrMountsData) {
    constexpr int kMounts = 24;
    constexpr int kWriters = 3;
    constexpr int kReaders = 3;
    // Held while a request is sent and while a mount is made and announced, so that a request
    // is queued under the mount its sender read. Taken first come, first served: a
    // reader-preferring shared lock or a plain mutex can starve the mounting thread.
    FirstComeGate mountGate;
    std::atomic<std::uint32_t> currentMount{0};
    // A container cut under the volume may give holes (zeros, deciphered into noise) where
    // a writer extended the file again before a read met the cut: damage, but never
    // another mount's or another writer's data.
    std::atomic<std::uint32_t> damagedMount{0};
    std::atomic<bool> stop{false};
    std::atomic<int> faults{0};
    std::atomic<int> goodReads{0};
    std::atomic<int> goodWrites{0};
    std::atomic<int> badStatus{0};

    // Sends one request under the mount it is sure of; the mount it was sent under, and the
    // status.
    auto send = [&](MajorFunction major, std::uint64_t offset, std::vector<std::uint8_t>& buffer,
                    const std::function<void(std::uint32_t)>& fill) {
        kernel::Request request(major);
        request.setTransfer(offset, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        std::uint32_t mountId = 0;
        NtStatus status = STATUS_SUCCESS;
        {
            std::lock_guard gate(mountGate);
            mountId = currentMount.load();
            if (fill) {
                fill(mountId);
            }
            status = kernel::callDriver(volumeDevice(0), request);
        }
        if (status == STATUS_PENDING) {
            status = request.wait();
        }
        if (!vx::driver::testing::endedAsARaceMayEnd(status)) {
            ++badStatus;
        }
        return std::make_pair(mountId, status);
    };

    auto writer = [&](std::uint32_t id) {
        std::vector<std::uint8_t> buffer(kChunk);
        std::uint32_t sequence = 0;
        while (!stop) {
            std::uint32_t chunk = id + kWriters * (sequence % (kChunks / kWriters));
            std::uint64_t offset = std::uint64_t{chunk} * kChunk;
            ++sequence;
            auto [mountId, status] = send(MajorFunction::Write, offset, buffer, [&](std::uint32_t m) {
                stampChunk(buffer.data(), offset, Stamp{m, id, sequence});
            });
            if (status == STATUS_SUCCESS) {
                ++goodWrites;
            }
        }
    };
    auto reader = [&](std::uint32_t id) {
        std::uint32_t round = id;
        while (!stop) {
            // One chunk, or four at once.
            std::uint32_t count = round % 2 ? 1 : 4;
            std::uint32_t first = (round * 5) % (kChunks - count + 1);
            ++round;
            std::vector<std::uint8_t> buffer(std::size_t{count} * kChunk, 0xEE);
            auto [mountId, status] =
                send(MajorFunction::Read, std::uint64_t{first} * kChunk, buffer, nullptr);
            if (status != STATUS_SUCCESS) {
                continue;
            }
            ++goodReads;
            for (std::uint32_t c = 0; c < count; ++c) {
                std::uint64_t offset = std::uint64_t{first + c} * kChunk;
                auto stamp = chunkStamp(buffer.data() + std::size_t{c} * kChunk, offset);
                if (!stamp && mountId == damagedMount) {
                    continue;
                }
                bool owned =
                    stamp && (stamp->writer == kInitialWriter || stamp->writer == (first + c) % kWriters);
                if (!stamp || stamp->mount != mountId || !owned) {
                    ++faults;
                }
            }
        }
    };

    std::vector<std::thread> threads;
    for (std::uint32_t i = 0; i < kWriters; ++i) {
        threads.emplace_back(writer, i);
    }
    for (std::uint32_t i = 0; i < kReaders; ++i) {
        threads.emplace_back(reader, i);
    }

    // Every container starts with its mount's own stamp in each chunk, in the stored form,
    // written before the test starts, so that one mount follows the unmount of the last at
    // once: requests still queued for the old container then meet the new one.
    auto specOf = [&](std::uint32_t m) {
        return fileMount("stress" + std::to_string(m) + ".vxc", kVolumeBytes,
                         m % 2 ? CIPHER_AES256 : CIPHER_TWOFISH256, "mount " + std::to_string(m));
    };
    for (std::uint32_t m = 1; m <= kMounts; ++m) {
        MountSpec spec = specOf(m);
        auto cipher = referenceCipher(spec.cipherId, spec.passPhrase);
        std::vector<std::uint8_t> image(kVolumeBytes);
        for (std::uint32_t c = 0; c < kChunks; ++c) {
            stampChunk(image.data() + std::size_t{c} * kChunk, std::uint64_t{c} * kChunk,
                       Stamp{m, kInitialWriter, 0});
        }
        ASSERT_TRUE(crypto::storeEncrypt(*cipher, image.data(), 0, image.size()));
        std::ofstream(spec.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }

    for (std::uint32_t m = 1; m <= kMounts; ++m) {
        MountSpec spec = specOf(m);
        {
            std::lock_guard gate(mountGate);
            ASSERT_EQ(mount(spec), 0);
            currentMount = m;
        }
        int before = goodReads + goodWrites;
        for (int wait = 0; wait < 2000 && goodReads + goodWrites < before + 12; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (m % 3 == 0) {
            // The container loses its data under the running transfers.
            damagedMount = m;
            ASSERT_EQ(::truncate(spec.path.c_str(), kChunk), 0);
            // Writers extend the file again (their chunks read as holes then), but none
            // writes the last chunk: a read of it lies wholly past the end and loses the
            // media, unless a reader got there first.
            std::vector<std::uint8_t> last(kChunk);
            NtStatus status = transfer(0, MajorFunction::Read, kVolumeBytes - kChunk, last).status;
            EXPECT_TRUE(status == STATUS_INVALID_PARAMETER || status == STATUS_NO_MEDIA_IN_DEVICE ||
                        status == STATUS_CANCELLED)
                << std::hex << status;
            EXPECT_TRUE(volume(0).mediaLost());
        }
        ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    }
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(badStatus, 0);
    EXPECT_GT(goodReads, kMounts);
    EXPECT_GT(goodWrites, kMounts);
}
