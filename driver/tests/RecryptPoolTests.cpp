#include "common/ByteOrder.h"
#include "common/ControlRecords.h"
#include "common/crypto/VolumeCrypto.h"
#include "driver/RecryptKeySet.h"
#include "driver/tests/DriverFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace vx;
using namespace vx::driver;
using vx::driver::testing::DriverTest;
using vx::driver::testing::pattern;
using vx::driver::testing::recryptKeysRecord;
namespace dc = vx::control;

namespace {

constexpr std::array<std::uint32_t, 6> kCiphers = {CIPHER_NONE,        CIPHER_AES256,     CIPHER_BLOWFISH256,
                                                   CIPHER_BLOWFISH448, CIPHER_TWOFISH256, CIPHER_CAST256};

std::unique_ptr<crypto::BlockCipher> keyedCipher(std::uint32_t id, const std::string& passPhrase) {
    auto cipher = crypto::createCipher(id);
    if (cipher) {
        auto material = vx::driver::testing::keyMaterial();
        SecureBuffer pass = SecureBuffer::fromText(passPhrase);
        crypto::DeriveVolumeKey(*cipher, &pass, std::span<const std::uint8_t, kKeyMaterialSize>(material));
    }
    return cipher;
}

// What one thread makes of `data`: the reference every pooled recrypt must equal.
std::vector<std::uint8_t> recryptedByOneThread(std::uint32_t source, std::uint32_t target,
                                               std::vector<std::uint8_t> data, std::uint64_t position) {
    auto from = keyedCipher(source, "old");
    auto to = keyedCipher(target, "new");
    EXPECT_TRUE(crypto::recryptBuffer(data.data(), data.size(), position, from.get(), to.get()));
    return data;
}

std::vector<std::uint8_t> recryptBufferRecord(std::uint64_t position, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> record = data;
    record.insert(record.begin(), dc::recryptBuffer::kSize, 0);
    std::uint8_t* header = &record.at(0);
    storeLe32(header + dc::recryptBuffer::kLengthAt, static_cast<std::uint32_t>(data.size()));
    storeLe64(header + dc::recryptBuffer::kPositionAt, position);
    return record;
}

std::vector<std::uint8_t> dataOf(const std::vector<std::uint8_t>& record) {
    return {record.begin() + dc::recryptBuffer::kDataAt, record.end()};
}

class RecryptPairs : public ::testing::TestWithParam<std::tuple<std::uint32_t, std::uint32_t>> {};

} // namespace

// Pieces ciphered by several threads, each with its own copy of a cipher, must store exactly
// what one thread does (every container already changed depends on it): for each pair of
// ciphers, at positions and lengths that fall inside a sector and a piece, with pieces of
// different sizes on the two sides, and with the pieces the key set chooses itself.
TEST_P(RecryptPairs, PooledRecryptEqualsTheSingleThreadedOne) {
    const auto [source, target] = GetParam();
    RecryptKeySet keys(keyedCipher(source, "old"), keyedCipher(target, "new"), 4);
    EXPECT_EQ(keys.sourceThreads(), source == CIPHER_NONE ? 0u : 3u);
    EXPECT_EQ(keys.targetThreads(), target == CIPHER_NONE ? 0u : 3u);

    struct Case {
        std::size_t length;
        std::uint64_t position;
        std::uint32_t sourcePiece;
        std::uint32_t targetPiece;
    };
    const Case cases[] = {
        {5 * 4096 + 48, 0x1234'5670, 4096, 8192}, // a short last piece, a position inside a sector
        {3 * 4096, 0x10'0000'0008, 12288, 4096},  // one piece on one side, three on the other
        {16, 8, 4096, 4096},                      // less than a piece
        {64 * 4096 + 4080, 0xFFF0, 4096, 4096},   // more pieces than threads, the mask's high byte turning
        {std::size_t{1} << 20, 1 << 20, 0, 0},    // as the engine sends it, pieces chosen by the set
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(::testing::Message() << "length " << test.length << " at " << test.position);
        const auto plain = pattern(test.length, static_cast<std::uint8_t>(test.length));
        auto buffer = plain;
        bool ok = test.sourcePiece == 0 ? keys.recrypt(buffer.data(), buffer.size(), test.position)
                                        : keys.recryptInPieces(buffer.data(), buffer.size(), test.position,
                                                               test.sourcePiece, test.targetPiece);
        ASSERT_TRUE(ok);
        EXPECT_EQ(buffer, recryptedByOneThread(source, target, plain, test.position));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryCipherPair, RecryptPairs,
                         ::testing::Combine(::testing::ValuesIn(kCiphers), ::testing::ValuesIn(kCiphers)));

// A length that one side's block does not divide is refused before either side touches the
// buffer, pooled or not.
TEST(RecryptKeySet, ALengthOutsideEitherBlockChangesNothing) {
    RecryptKeySet keys(keyedCipher(CIPHER_BLOWFISH256, "old"), keyedCipher(CIPHER_AES256, "new"), 4);
    const auto plain = pattern(5 * 4096 + 8, 3); // whole Blowfish blocks, not whole AES blocks
    auto buffer = plain;
    EXPECT_FALSE(keys.recryptInPieces(buffer.data(), buffer.size(), 0, 4096, 4096));
    EXPECT_FALSE(keys.recrypt(buffer.data(), buffer.size(), 0));
    EXPECT_EQ(buffer, plain);
}

// With "CipherThreads" at 1 the requesting thread recrypts alone: no pool threads at all.
TEST(RecryptKeySet, OneCipherThreadStartsNoPool) {
    RecryptKeySet keys(keyedCipher(CIPHER_TWOFISH256, "old"), keyedCipher(CIPHER_CAST256, "new"), 1);
    EXPECT_EQ(keys.sourceThreads(), 0u);
    EXPECT_EQ(keys.targetThreads(), 0u);
    const auto plain = pattern(std::size_t{1} << 20, 7);
    auto buffer = plain;
    ASSERT_TRUE(keys.recrypt(buffer.data(), buffer.size(), 4096));
    EXPECT_EQ(buffer, recryptedByOneThread(CIPHER_TWOFISH256, CIPHER_CAST256, plain, 4096));
}

namespace {

class RecryptControl : public DriverTest {
protected:
    std::string configuration() const override { return "[Options]\nCipherThreads = dword:00000004\n"; }
};

const kernel::Credentials kAlice{.uid = 1001, .gid = 1001, .groups = {}, .pid = 0, .session = 1};
const kernel::Credentials kBob{.uid = 1002, .gid = 1002, .groups = {}, .pid = 0, .session = 2};

} // namespace

// Keys cleared, replaced or dropped with the session while the session's recrypts run on
// another thread: each recrypt uses one whole key set from start to end (never a freed or
// half-replaced one), so every buffer comes back either as the old keys or as the new keys
// make it, or unchanged once no keys are set. Run under ThreadSanitizer in CI.
TEST_F(RecryptControl, KeysChangedDuringRecryptsNeverTearABuffer) {
    const auto plain = pattern(std::size_t{1} << 20, 5);
    const std::uint64_t position = 3 << 20;
    const auto twofishToAes = recryptedByOneThread(CIPHER_TWOFISH256, CIPHER_AES256, plain, position);
    const auto castToBlowfish = recryptedByOneThread(CIPHER_CAST256, CIPHER_BLOWFISH448, plain, position);

    std::atomic<bool> stop{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> recrypts{0};
    std::thread recrypter([&] {
        while (!stop.load()) {
            auto record = recryptBufferRecord(position, plain);
            const bool ok = control(dc::CTL_RECRYPT_BUFFER, record, &kAlice).status == STATUS_SUCCESS;
            const auto data = dataOf(record);
            if (!ok || (data != plain && data != twofishToAes && data != castToBlowfish)) {
                ++unexpected;
            }
            ++recrypts;
        }
    });
    std::vector<std::uint8_t> none;
    for (int round = 0; round < 6; ++round) {
        auto keys = recryptKeysRecord(round % 2 == 0 ? CIPHER_TWOFISH256 : CIPHER_CAST256,
                                      round % 2 == 0 ? CIPHER_AES256 : CIPHER_BLOWFISH448, "old", "new");
        ASSERT_EQ(control(dc::CTL_SET_RECRYPT_KEYS, keys, &kAlice).status, STATUS_SUCCESS);
        const int before = recrypts.load();
        while (recrypts.load() < before + 2) {
            std::this_thread::yield();
        }
        if (round % 3 == 2) {
            ASSERT_EQ(control(dc::CTL_CLEAR_RECRYPT_KEYS, none, &kAlice).status, STATUS_SUCCESS);
        } else if (round % 3 == 1) {
            kernel::Request close(kernel::MajorFunction::Close);
            close.setCredentials(kAlice);
            ASSERT_EQ(kernel::callDriver(*m_control, close), STATUS_SUCCESS);
        }
    }
    stop = true;
    recrypter.join();
    EXPECT_EQ(unexpected.load(), 0);
}

// A recrypt does not hold the control lock while it ciphers: another user's request is
// answered while a long recrypt is still running, not after it.
TEST_F(RecryptControl, OtherRequestsAreServedDuringALongRecrypt) {
    auto keys = recryptKeysRecord(CIPHER_TWOFISH256, CIPHER_CAST256, "old", "new");
    ASSERT_EQ(control(dc::CTL_SET_RECRYPT_KEYS, keys, &kAlice).status, STATUS_SUCCESS);
    // Far longer than the pause below, whatever the machine: 64 MiB recrypted twice over.
    auto record = recryptBufferRecord(0, std::vector<std::uint8_t>(std::size_t{64} << 20, 1));
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::thread recrypter([&] {
        started = true;
        EXPECT_EQ(control(dc::CTL_RECRYPT_BUFFER, record, &kAlice).status, STATUS_SUCCESS);
        finished = true;
    });
    while (!started.load()) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::uint8_t> version(dc::version::kSize, 0);
    EXPECT_EQ(control(dc::CTL_GET_VERSION, version, &kBob).status, STATUS_SUCCESS);
    EXPECT_FALSE(finished.load());
    recrypter.join();
}
