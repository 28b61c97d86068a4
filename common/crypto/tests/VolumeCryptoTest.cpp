/*
 * Checks how a volume key is derived from a pass phrase and key material, how stored data is
 * encrypted and masked by position, and how a buffer moves from one stored form to another.
 * Derivation is observed through a fake cipher that keeps its key, while the storage tests use
 * real ciphers keyed by the same derivation. Expected data is rebuilt from the separate steps and
 * compared byte for byte with the combined calls.
 */
#include "common/crypto/VolumeCrypto.h"

#include "common/SystemConfig.h"
#include "common/crypto/Sha256.h"
#include "platform/testing/BytePatterns.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace vx::crypto {
namespace {

using vx::testing::pseudoRandomBytes;

// Equal seeds must give equal material: volumeCipher() uses seed 11, and the test that alters one
// byte starts from the same seed.
std::array<std::uint8_t, kKeyMaterialSize> material(std::uint32_t seed) {
    std::array<std::uint8_t, kKeyMaterialSize> m{};
    const auto bytes = pseudoRandomBytes(m.size(), seed);
    std::copy(bytes.begin(), bytes.end(), m.begin());
    return m;
}

// Records the key it is given instead of encrypting.
class KeyRecorder final : public BlockCipher {
public:
    // Length 56 goes with the Blowfish-448 id and any other length with AES-256, so id and length
    // agree for the two lengths used here, 56 and 32.
    explicit KeyRecorder(std::uint32_t keyLength)
        : BlockCipher(keyLength == 56 ? CIPHER_BLOWFISH448 : CIPHER_AES256, keyLength) {}
    [[nodiscard]] std::size_t blockSize() const override { return 16; }
    [[nodiscard]] bool setKey(const std::uint8_t* key, std::size_t length) override {
        // Keeps a copy, because derived() reads the key after DeriveVolumeKey has returned.
        m_key.assign(key, key + length);
        return true;
    }
    [[nodiscard]] bool encrypt(const std::uint8_t*, std::uint8_t*, std::size_t) override { return false; }
    [[nodiscard]] bool decrypt(const std::uint8_t*, std::uint8_t*, std::size_t) override { return false; }
    [[nodiscard]] std::unique_ptr<BlockCipher> clone() const override { return nullptr; }
    std::vector<std::uint8_t> m_key;
};

// Returns the key bytes exactly as DeriveVolumeKey hands them to the cipher. Both phrase and
// fallback may be null.
std::vector<std::uint8_t> derived(const SecureBuffer* phrase, const std::array<std::uint8_t, 56>& m,
                                  std::uint32_t keyLength = 56, const SecureBuffer* fallback = nullptr) {
    KeyRecorder recorder(keyLength);
    DeriveVolumeKey(recorder, phrase, m, fallback);
    return recorder.m_key;
}

// The pass phrase is destroyed on return, so the cipher must not depend on it once it is keyed.
std::unique_ptr<BlockCipher> volumeCipher(std::uint32_t id, const char* phrase = "secret") {
    auto cipher = createCipher(id);
    const SecureBuffer pass = SecureBuffer::fromText(phrase);
    DeriveVolumeKey(*cipher, &pass, material(11));
    return cipher;
}

TEST(PositionMask, PublishedValues) {
    std::array<std::uint8_t, 2> two{};
    // Each byte is XORed with the two low bytes of its own position: 0x34 ^ 0x12 = 0x26 at 0x1234,
    // and 0x35 ^ 0x12 = 0x27 at 0x1235.
    ApplyPositionMask(two.data(), 0x1234, 2);
    EXPECT_EQ(two[0], 0x26);
    EXPECT_EQ(two[1], 0x27);

    std::vector<std::uint8_t> run(256, 0);
    // Masking zeros exposes the mask itself. Below position 256 the second byte is zero, so the
    // mask equals the index.
    ApplyPositionMask(run.data(), 0, run.size());
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(run[i], i);
    }
    std::fill(run.begin(), run.end(), 0);
    // Positions 256 to 511 have 1 as their second byte, which flips the lowest bit of each mask
    // value.
    ApplyPositionMask(run.data(), 256, run.size());
    for (std::size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(run[i], i ^ 1);
    }
}

// The vector loops must agree with the definition for any start, length and alignment,
// including the wrap of the 64-bit position.
TEST(PositionMask, MatchesTheDefinitionEverywhereAndUndoesItself) {
    // 0xFFF0 and 0xFFFF cross the point where the second position byte wraps to zero. From the
    // last entry, byte 6 is at the highest 64-bit position and byte 7 is at position 0.
    const std::uint64_t positions[] = {0,
                                       1,
                                       15,
                                       16,
                                       255,
                                       256,
                                       0x1234,
                                       0xFFF0,
                                       0xFFFF,
                                       0x12345678'9ABCDE01,
                                       0xFFFFFFFF'FFFFFF00,
                                       0xFFFFFFFF'FFFFFFF9};
    // The lengths fall on and around 16, 32 and 256. The second position byte stays constant for
    // at most 256 bytes, so longer runs must pick up its change.
    const std::size_t lengths[] = {0, 1, 7, 16, 31, 33, 255, 256, 257, 512, 1000, 4096 + 3};
    for (const std::uint64_t position : positions) {
        for (const std::size_t length : lengths) {
            for (const std::size_t offset : {0, 1, 5}) {
                // The extra bytes in front shift the start off its alignment and also serve as a
                // guard area that the mask must not touch.
                const auto original = pseudoRandomBytes(length + offset, static_cast<std::uint32_t>(length));
                auto buffer = original;
                ApplyPositionMask(buffer.data() + offset, position, length);
                for (std::size_t i = 0; i < length; ++i) {
                    const std::uint64_t q = position + i;
                    const auto expected =
                        static_cast<std::uint8_t>(original[offset + i] ^ (q & 0xFF) ^ ((q >> 8) & 0xFF));
                    ASSERT_EQ(buffer[offset + i], expected) << position << "+" << i << " of " << length;
                }
                for (std::size_t i = 0; i < offset; ++i) {
                    ASSERT_EQ(buffer[i], original[i]);
                }
                // XOR with the same mask cancels out, so a second call restores the data, provided
                // it gets the same position.
                ApplyPositionMask(buffer.data() + offset, position, length);
                ASSERT_EQ(buffer, original);
            }
        }
    }
}

TEST(DeriveVolumeKey, FollowsTheDefinitionAtEveryByte) {
    const auto m = material(3);
    const SecureBuffer phrase = SecureBuffer::fromText("correct horse");
    const Sha256Digest h = sha256(phrase.span());
    const auto key = derived(&phrase, m);
    ASSERT_EQ(key.size(), 56u);
    EXPECT_EQ(key[0], h[0] ^ m[0]);
    // The hash has 32 bytes, so key byte 32 starts again at h[0]. The index is added after the XOR
    // and the sum wraps at 256: an XOR result of 0xF0 gives 0xF0 + 32 = 0x110, stored as 0x10.
    EXPECT_EQ(key[32], static_cast<std::uint8_t>((h[0] ^ m[32]) + 32));
    for (std::size_t j = 0; j < 56; ++j) {
        EXPECT_EQ(key[j], static_cast<std::uint8_t>((h[j % 32] ^ m[j]) + j)) << j;
    }
    // A 32-byte cipher gets the first 32 bytes of the same key.
    const auto short32 = derived(&phrase, m, 32);
    EXPECT_EQ(short32, std::vector<std::uint8_t>(key.begin(), key.begin() + 32));
}

TEST(DeriveVolumeKey, EmptyAndAbsentPassPhrasesUseTheDefault) {
    const auto m = material(4);
    const SecureBuffer empty;
    const SecureBuffer fallback = SecureBuffer::fromText("Fallback");
    EXPECT_EQ(derived(&empty, m, 56, &fallback), derived(nullptr, m, 56, &fallback));
    // The fallback is used just as if it had been passed as the phrase.
    EXPECT_EQ(derived(nullptr, m, 56, &fallback), derived(&fallback, m));
    // Without an explicit default the configured one stands in.
    const SecureBuffer& configured = SystemConfig::instance().defaultKeyPassPhrase();
    // The remaining checks read the shared configuration, so they need a configured phrase of
    // eight bytes that differs from "Fallback".
    EXPECT_EQ(configured.size(), 8u);
    EXPECT_EQ(derived(&empty, m), derived(&configured, m));
    EXPECT_NE(derived(&empty, m), derived(&fallback, m));
}

TEST(DeriveVolumeKey, OnlyBlowfish448UsesTheLast24Bytes) {
    auto changed = material(11);
    // Byte 40 lies beyond the 32 bytes that a shorter key takes, so this one flipped bit can reach
    // only a 56-byte key.
    changed[40] ^= 0x80;
    const SecureBuffer pass = SecureBuffer::fromText("secret");
    for (const auto id :
         {CIPHER_AES256, CIPHER_BLOWFISH256, CIPHER_BLOWFISH448, CIPHER_TWOFISH256, CIPHER_CAST256}) {
        auto original = volumeCipher(id);
        auto other = createCipher(id);
        DeriveVolumeKey(*other, &pass, changed);
        std::array<std::uint8_t, 16> a{};
        std::array<std::uint8_t, 16> b{};
        // Encrypting zeros in place gives a value that depends on the key alone. Sixteen bytes are
        // one AES block or two Blowfish blocks, so the length suits both.
        ASSERT_TRUE(original->encrypt(a.data(), a.data(), 16));
        ASSERT_TRUE(other->encrypt(b.data(), b.data(), 16));
        EXPECT_EQ(a != b, id == CIPHER_BLOWFISH448) << id;
    }
}

TEST(StoreTransform, IsEcbThenMaskAndReadsBack) {
    for (const auto id : {CIPHER_AES256, CIPHER_BLOWFISH448, CIPHER_CAST256}) {
        SCOPED_TRACE(id);
        auto cipher = volumeCipher(id);
        // Longer than the transform's working piece, at a position that is not piece-aligned.
        const std::uint64_t position = 0x7'0000'1230;
        // 41,024 bytes are a whole number of 8-byte and of 16-byte blocks.
        const auto plain = pseudoRandomBytes(40 * 1024 + 64, id);
        auto expected = plain;
        ASSERT_TRUE(cipher->encrypt(expected.data(), expected.data(), expected.size()));
        // The mask goes on after encryption. Masking the plaintext first would give different
        // stored bytes.
        ApplyPositionMask(expected.data(), position, expected.size());

        auto stored = plain;
        // Working in pieces may not show in the result: ECB blocks are independent, and the mask
        // depends only on each byte's absolute position.
        ASSERT_TRUE(storeEncrypt(*cipher, stored.data(), position, stored.size()));
        EXPECT_EQ(stored, expected);
        ASSERT_TRUE(storeDecrypt(*cipher, stored.data(), position, stored.size()));
        EXPECT_EQ(stored, plain);
    }
}

TEST(StoreTransform, FailuresChangeNothing) {
    auto aes = volumeCipher(CIPHER_AES256);
    auto unkeyed = createCipher(CIPHER_TWOFISH256);
    const auto plain = pseudoRandomBytes(48, 1);
    auto buffer = plain;
    // 24 and 40 are not multiples of AES's 16-byte block. The call must refuse the whole length
    // instead of converting the 16 or 32 bytes that would fit.
    EXPECT_FALSE(storeEncrypt(*aes, buffer.data(), 0, 24));
    EXPECT_FALSE(storeDecrypt(*aes, buffer.data(), 0, 40));
    // 48 bytes suit Twofish's 16-byte block, so the missing key is the only reason to refuse.
    EXPECT_FALSE(storeEncrypt(*unkeyed, buffer.data(), 16, 48));
    EXPECT_FALSE(storeDecrypt(*unkeyed, buffer.data(), 16, 48));
    // One comparison covers all four calls, since a change made by any of them would remain in the
    // buffer.
    EXPECT_EQ(buffer, plain);
}

TEST(Recrypt, MovesBetweenStoredFormsAndBack) {
    const std::uint64_t position = 0x1230;
    const auto plain = pseudoRandomBytes(4096, 5);
    auto aes = volumeCipher(CIPHER_AES256);
    auto blowfish = volumeCipher(CIPHER_BLOWFISH256, "other");

    auto viaVolume = plain;
    ASSERT_TRUE(storeEncrypt(*aes, viaVolume.data(), position, viaVolume.size()));
    auto buffer = plain;
    // A null source means the buffer holds plaintext, and a null target asks for plaintext.
    ASSERT_TRUE(recryptBuffer(buffer.data(), buffer.size(), position, nullptr, aes.get()));
    EXPECT_EQ(buffer, viaVolume);

    // The position stays the same on both sides, because the old mask must be removed before the
    // new one is applied.
    ASSERT_TRUE(recryptBuffer(buffer.data(), buffer.size(), position, aes.get(), blowfish.get()));
    auto underBlowfish = plain;
    ASSERT_TRUE(storeEncrypt(*blowfish, underBlowfish.data(), position, underBlowfish.size()));
    EXPECT_EQ(buffer, underBlowfish);

    ASSERT_TRUE(recryptBuffer(buffer.data(), buffer.size(), position, blowfish.get(), nullptr));
    EXPECT_EQ(buffer, plain);
    // With neither cipher the call succeeds and the data stays as it is.
    ASSERT_TRUE(recryptBuffer(buffer.data(), buffer.size(), position, nullptr, nullptr));
    EXPECT_EQ(buffer, plain);
}

// A refused re-encryption must leave the caller's data exactly as it was, never half-converted.
TEST(Recrypt, FailuresLeaveTheBufferAsItWas) {
    auto aes = volumeCipher(CIPHER_AES256);
    auto blowfish = volumeCipher(CIPHER_BLOWFISH256);
    auto unkeyed = createCipher(CIPHER_CAST256);
    const auto original = pseudoRandomBytes(48, 9);
    // The cipher pointers are borrowed from the owners above, and null stands for plaintext.
    struct Case {
        const char* name;
        std::size_t length;
        BlockCipher* source;
        BlockCipher* target;
    };
    // 24 bytes are three Blowfish blocks but one and a half AES blocks, so the first two cases
    // have one side that could run alone. Decrypting before checking the target would leave the
    // buffer half-converted. The 48-byte cases have a valid length and fail for want of a key.
    const Case cases[] = {
        {"24 bytes from Blowfish to AES", 24, blowfish.get(), aes.get()},
        {"24 bytes from AES to Blowfish", 24, aes.get(), blowfish.get()},
        {"24 bytes from plaintext to AES", 24, nullptr, aes.get()},
        {"to an unkeyed cipher", 48, aes.get(), unkeyed.get()},
        {"from an unkeyed cipher", 48, unkeyed.get(), blowfish.get()},
    };
    for (const Case& c : cases) {
        auto buffer = original;
        EXPECT_FALSE(recryptBuffer(buffer.data(), c.length, 0x400, c.source, c.target)) << c.name;
        // Compares all 48 bytes, so in the 24-byte cases the bytes past the given length are
        // checked too.
        EXPECT_EQ(buffer, original) << c.name;
    }
    auto buffer = original;
    // The counterpart to the refusals: the same 24 bytes are accepted when Blowfish is the only
    // cipher involved.
    EXPECT_TRUE(recryptBuffer(buffer.data(), 24, 0x400, blowfish.get(), nullptr));
}

} // namespace
} // namespace vx::crypto
