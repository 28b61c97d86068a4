/*
 * Tests the ciphers that createCipher hands out through the common BlockCipher interface.
 * Published vectors check the results themselves; the other tests compare a cipher with itself or
 * with a second instance, using reproducible pseudo-random keys and data. They cover refusal of
 * partial blocks and missing keys, long buffers against single-block calls, key length rules and
 * rekeying. Most of them run the same steps over a shared list of cipher ids.
 */
#include "common/crypto/BlockCipher.h"
#include "common/crypto/KnownAnswers.h"
#include "platform/testing/BytePatterns.h"

#include <array>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace vx::crypto {
namespace {

using vx::testing::pseudoRandomBytes;

// The same id and seed give the same key, so two calls yield interchangeable ciphers. The id must
// be one createCipher knows, since the pointer is used at once. EXPECT is used because a fatal
// ASSERT cannot return from a function with a result.
std::unique_ptr<BlockCipher> keyedCipher(std::uint32_t id, std::uint32_t seed = 7) {
    auto cipher = createCipher(id);
    const auto key = pseudoRandomBytes(cipher->keyLength(), seed);
    EXPECT_TRUE(cipher->setKey(key.data(), key.size()));
    return cipher;
}

constexpr std::array kAllCiphers = {CIPHER_AES256, CIPHER_BLOWFISH256, CIPHER_BLOWFISH448, CIPHER_TWOFISH256,
                                    CIPHER_CAST256};

TEST(KnownAnswers, EveryPublishedVectorHoldsBothWaysInPlaceAndBetweenBuffers) {
    for (const KnownAnswerResult& result : runKnownAnswerTests()) {
        SCOPED_TRACE(result.name);
        // A result with no failures could also mean that no vector ran, so at least one pass is
        // required.
        EXPECT_GT(result.passed, 0);
        EXPECT_EQ(result.failed, 0);
        for (const std::string& failure : result.failures) {
            ADD_FAILURE() << failure;
        }
    }
}

TEST(CreateCipher, GivesTheTableCiphersAndNothingForOtherIds) {
    struct Row {
        std::uint32_t id;
        std::size_t block;
        std::uint32_t keyLength;
    };
    // The ids are plain numbers, so this table does not follow the constants if those are
    // renumbered. Ids 5 and 6 share a block size and differ here in key length, 32 against 56
    // bytes.
    for (const Row row : {Row{1, 16, 32}, Row{5, 8, 32}, Row{6, 8, 56}, Row{7, 16, 32}, Row{8, 16, 32}}) {
        auto cipher = createCipher(row.id);
        ASSERT_NE(cipher, nullptr) << row.id;
        EXPECT_EQ(cipher->cipherId(), row.id);
        EXPECT_EQ(cipher->blockSize(), row.block) << row.id;
        EXPECT_EQ(cipher->keyLength(), row.keyLength) << row.id;
    }
    // Covers the gap between the known ids, both sides of their range and the largest 32-bit
    // value.
    for (const std::uint32_t id : {0u, 2u, 3u, 4u, 9u, 0xFFFFFFFFu}) {
        EXPECT_EQ(createCipher(id), nullptr) << id;
    }
}

TEST(BlockCipher, RefusesPartialBlocksAndLeavesTheOutputUntouched) {
    // 24 bytes are three Blowfish blocks but one and a half AES blocks.
    for (const auto id : kAllCiphers) {
        SCOPED_TRACE(id);
        auto cipher = keyedCipher(id);
        const auto plain = pseudoRandomBytes(24, 1);
        std::vector<std::uint8_t> out(24, 0xAA);
        const bool whole = cipher->blockSize() == 8;
        EXPECT_EQ(cipher->encrypt(plain.data(), out.data(), 24), whole);
        EXPECT_EQ(cipher->decrypt(plain.data(), out.data(), 24), whole);
        // The last length is 12 for 8-byte blocks and 20 for 16-byte blocks: a whole block and
        // then a partial one, still inside the 24-byte buffers. A cipher that processed the whole
        // block before noticing the rest would change the output.
        for (const std::size_t bad : {std::size_t{1}, std::size_t{7}, cipher->blockSize() + 4}) {
            // Encryption is tried between two buffers and decryption in place, so both the
            // separate output and the shared buffer are checked for changes.
            std::vector<std::uint8_t> buffer = plain;
            std::vector<std::uint8_t> untouched(plain.size(), 0x55);
            EXPECT_FALSE(cipher->encrypt(plain.data(), untouched.data(), bad));
            EXPECT_FALSE(cipher->decrypt(buffer.data(), buffer.data(), bad));
            EXPECT_EQ(buffer, plain);
            EXPECT_EQ(untouched, std::vector<std::uint8_t>(plain.size(), 0x55));
        }
    }
}

TEST(BlockCipher, UnkeyedCipherRefusesToWork) {
    for (const auto id : kAllCiphers) {
        auto cipher = createCipher(id);
        // 32 bytes are whole blocks for both block sizes, which leaves the missing key as the
        // reason to refuse.
        std::vector<std::uint8_t> buffer(32, 0x11);
        EXPECT_FALSE(cipher->encrypt(buffer.data(), buffer.data(), buffer.size())) << id;
        EXPECT_FALSE(cipher->decrypt(buffer.data(), buffer.data(), buffer.size())) << id;
        EXPECT_EQ(buffer, std::vector<std::uint8_t>(32, 0x11));
    }
}

// Long buffers go through the library and the byte swaps in pieces; every block must still be
// encrypted on its own, exactly as a single-block call does it.
TEST(BlockCipher, LongBuffersAreBlockByBlockEcbAndRoundTrip) {
    // Lengths around the sizes where a cipher changes how it works through a buffer (pieces
    // of 4 and 16 KiB, a chained form from 512 bytes on), each checked against the cipher's
    // own single-block results, both ways, between buffers and in place.
    for (const auto id : kAllCiphers) {
        // Each length is a multiple of 16, so it suits both block sizes. 496 and 512 sit on either
        // side of the chained form's threshold. 16384 + 16 leaves a last piece of one 16-byte
        // block, and 3 * 16384 + 560 leaves one just long enough for the chained form.
        for (const std::size_t length : {std::size_t{496}, std::size_t{512}, std::size_t{4096 * 3 + 5 * 16},
                                         std::size_t{16384 + 16}, std::size_t{3 * 16384 + 512 + 48}}) {
            SCOPED_TRACE(::testing::Message() << "cipher " << id << ", " << length << " bytes");
            auto cipher = keyedCipher(id);
            const std::size_t block = cipher->blockSize();
            const auto plain = pseudoRandomBytes(length, id + static_cast<std::uint32_t>(length));
            std::vector<std::uint8_t> whole(plain.size());
            ASSERT_TRUE(cipher->encrypt(plain.data(), whole.data(), plain.size()));
            std::vector<std::uint8_t> single(block);
            // Single-block calls stay below the chained form's threshold, so for long buffers this
            // compares two different paths through the cipher. A block that depended on its
            // neighbours, or an error at a piece boundary, shows up with its offset.
            for (std::size_t offset = 0; offset < plain.size(); offset += block) {
                ASSERT_TRUE(cipher->encrypt(plain.data() + offset, single.data(), block));
                ASSERT_TRUE(
                    std::equal(single.begin(), single.end(), whole.begin() + static_cast<long>(offset)))
                    << "encrypted block at " << offset;
                // Decrypts the block taken from the long result, so single-block decryption is
                // checked against long-buffer encryption.
                ASSERT_TRUE(cipher->decrypt(whole.data() + offset, single.data(), block));
                ASSERT_TRUE(
                    std::equal(single.begin(), single.end(), plain.begin() + static_cast<long>(offset)))
                    << "decrypted block at " << offset;
            }
            std::vector<std::uint8_t> back(plain.size());
            ASSERT_TRUE(cipher->decrypt(whole.data(), back.data(), whole.size()));
            EXPECT_EQ(back, plain);
            // From here on input and output are the same buffer. A cipher that reads its input
            // again after writing the output would fail here while passing the checks between
            // buffers.
            ASSERT_TRUE(cipher->decrypt(whole.data(), whole.data(), whole.size()));
            EXPECT_EQ(whole, plain);
            ASSERT_TRUE(cipher->encrypt(whole.data(), whole.data(), whole.size()));
            ASSERT_TRUE(cipher->decrypt(whole.data(), whole.data(), whole.size()));
            EXPECT_EQ(whole, plain);
        }
    }
}

TEST(BlockCipher, KeyLengthsFollowEachCiphersRule) {
    // Blowfish-448 keys with all 56 bytes: the last byte matters.
    auto a = createCipher(CIPHER_BLOWFISH448);
    auto b = createCipher(CIPHER_BLOWFISH448);
    auto key = pseudoRandomBytes(56, 3);
    ASSERT_TRUE(a->setKey(key.data(), 56));
    // Bytes 0 to 54 stay equal, so a difference in the output can come only from byte 55.
    key[55] ^= 1;
    ASSERT_TRUE(b->setKey(key.data(), 56));
    std::array<std::uint8_t, 8> outA{};
    std::array<std::uint8_t, 8> outB{};
    // Both arrays start as zeros and are encrypted in place, so the two ciphers get the same input
    // block.
    ASSERT_TRUE(a->encrypt(outA.data(), outA.data(), 8));
    ASSERT_TRUE(b->encrypt(outB.data(), outB.data(), 8));
    EXPECT_NE(outA, outB);

    // AES, Twofish and CAST-256 take the first 32 bytes and zero-pad a shorter key.
    for (const auto id : {CIPHER_AES256, CIPHER_TWOFISH256, CIPHER_CAST256}) {
        SCOPED_TRACE(id);
        auto longKey = pseudoRandomBytes(40, 9);
        auto padded = longKey;
        // Keeps bytes 0 to 19 and clears the rest. The first 32 bytes are then what a 20-byte key
        // becomes after padding with twelve zeros.
        std::fill(padded.begin() + 20, padded.end(), 0);
        auto viaLong = createCipher(id);
        auto viaFirst32 = createCipher(id);
        auto viaShort = createCipher(id);
        auto viaPadded = createCipher(id);
        ASSERT_TRUE(viaLong->setKey(longKey.data(), 40));
        ASSERT_TRUE(viaFirst32->setKey(longKey.data(), 32));
        ASSERT_TRUE(viaShort->setKey(longKey.data(), 20));
        ASSERT_TRUE(viaPadded->setKey(padded.data(), 32));
        // Four zero blocks, one per key variant, each encrypted in place.
        std::array<std::array<std::uint8_t, 16>, 4> out{};
        ASSERT_TRUE(viaLong->encrypt(out[0].data(), out[0].data(), 16));
        ASSERT_TRUE(viaFirst32->encrypt(out[1].data(), out[1].data(), 16));
        ASSERT_TRUE(viaShort->encrypt(out[2].data(), out[2].data(), 16));
        ASSERT_TRUE(viaPadded->encrypt(out[3].data(), out[3].data(), 16));
        // Equal outputs show that key bytes 32 to 39 had no effect.
        EXPECT_EQ(out[0], out[1]);
        EXPECT_EQ(out[2], out[3]);
    }

    // Blowfish takes 4 to 56 bytes.
    auto blowfish = createCipher(CIPHER_BLOWFISH256);
    // 57 bytes supply one more than the longest accepted key; the shorter lengths use the start of
    // the same data.
    const auto bytes = pseudoRandomBytes(57, 5);
    EXPECT_FALSE(blowfish->setKey(bytes.data(), 3));
    EXPECT_FALSE(blowfish->setKey(bytes.data(), 57));
    // The same object takes a valid key after two refusals, so a rejected key does not block a
    // later one.
    EXPECT_TRUE(blowfish->setKey(bytes.data(), 4));
}

TEST(BlockCipher, ReplacingTheKeyGivesTheNewKeysCipher) {
    for (const auto id : kAllCiphers) {
        auto reused = keyedCipher(id, 1);
        // Seed 2 and the same length reproduce the key that keyedCipher(id, 2) sets below. Any
        // state left from seed 1 would make the two outputs differ.
        const auto key = pseudoRandomBytes(reused->keyLength(), 2);
        ASSERT_TRUE(reused->setKey(key.data(), key.size()));
        auto fresh = keyedCipher(id, 2);
        // 32 zero bytes make two or four blocks, depending on the cipher.
        std::vector<std::uint8_t> a(32, 0);
        std::vector<std::uint8_t> b(32, 0);
        ASSERT_TRUE(reused->encrypt(a.data(), a.data(), 32));
        ASSERT_TRUE(fresh->encrypt(b.data(), b.data(), 32));
        EXPECT_EQ(a, b) << id;
    }
}

} // namespace
} // namespace vx::crypto
