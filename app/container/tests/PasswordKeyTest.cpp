/*
 * Checks PasswordKey, which encrypts and decrypts a buffer in place, and checksum32. The length
 * picks the mode: 8 bytes take one CFB segment, 16 take one CBC block, and longer multiples of 8
 * take CBC with the last two ciphertext blocks swapped and, for a half-block tail, shortened. The
 * first tests use a key and IV given directly, so the modes are checked apart from key derivation.
 * The later ones derive the key from a password and a purpose, and end with a fixed expected
 * header slot.
 */
#include "app/container/PasswordKey.h"

#include "common/crypto/Aes256.h"
#include "common/crypto/KnownAnswers.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx::engine {
namespace {

using crypto::fromHex;

// NIST SP 800-38A, F.2.5 (CBC-AES256.Encrypt) and F.3.13 (CFB128-AES256.Encrypt).
const auto kKey = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const auto kIv = fromHex("000102030405060708090a0b0c0d0e0f");
const auto kPlain = fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const auto kCbc = fromHex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                          "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
const auto kCfbFirstBlock = fromHex("dc7e84bfda79164b7ecd8486985d3860");

// The fixed-size spans take the lengths on trust from the pointers, so kKey must hold 32 bytes and
// kIv 16.
std::unique_ptr<PasswordKey> standardKey() {
    return PasswordKey::fromKey(std::span<const std::uint8_t, 32>(kKey.data(), 32),
                                std::span<const std::uint8_t, 16>(kIv.data(), 16));
}

// The range from + length must lie within v; the iterators are not checked.
std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t length) {
    return {v.begin() + static_cast<std::ptrdiff_t>(from),
            v.begin() + static_cast<std::ptrdiff_t>(from + length)};
}

TEST(PasswordKeyTest, MatchesTheStandardModesOnKnownAnswers) {
    auto key = standardKey();
    ASSERT_NE(key, nullptr);

    // 16 bytes: one CBC block.
    auto one = cut(kPlain, 0, 16);
    ASSERT_TRUE(key->encrypt(one.data(), one.size()));
    EXPECT_EQ(one, cut(kCbc, 0, 16));

    // Whole blocks: CBC with the last two blocks swapped (CS3).
    auto four = kPlain;
    ASSERT_TRUE(key->encrypt(four.data(), four.size()));
    // The expected order is C1 C2 C4 C3: bytes 0 to 31 as they are, then 48 to 63, then 32 to 47.
    std::vector<std::uint8_t> expected = cut(kCbc, 0, 32);
    const auto c4 = cut(kCbc, 48, 16);
    const auto c3 = cut(kCbc, 32, 16);
    expected.insert(expected.end(), c4.begin(), c4.end());
    expected.insert(expected.end(), c3.begin(), c3.end());
    EXPECT_EQ(four, expected);

    // 8 bytes: one 64-bit CFB segment, the first half of the CFB128 answer.
    auto eight = cut(kPlain, 0, 8);
    // The same key object has already encrypted twice. The expected bytes still start from kIv, so
    // no chaining state may carry over from one call to the next.
    ASSERT_TRUE(key->encrypt(eight.data(), eight.size()));
    // The first CFB segment is the plaintext XORed with the start of the encrypted IV, whatever
    // the segment size, so the 8-byte result equals the first half of the 16-byte one.
    EXPECT_EQ(eight, cut(kCfbFirstBlock, 0, 8));
}

TEST(PasswordKeyTest, StealsTheCiphertextOfAHalfBlockTail) {
    // 56 bytes = 3 blocks and 8 bytes. By definition of CS3: CBC over the zero-padded input
    // gives C1 C2 C3 C4; the output is C1 C2 C4 and the first 8 bytes of C3.
    auto key = standardKey();
    auto data = cut(kPlain, 0, 56);
    ASSERT_TRUE(key->encrypt(data.data(), data.size()));

    auto padded = cut(kPlain, 0, 56);
    padded.resize(64, 0);
    crypto::Aes256 aes;
    ASSERT_TRUE(aes.setKey(kKey.data(), kKey.size()));
    std::vector<std::uint8_t> cbc(64);
    // The reference comes from plain CBC on Aes256, with the swap and the cut done here, so it
    // does not depend on PasswordKey's own handling of the tail.
    ASSERT_TRUE(aes.encryptCbc(kIv.data(), padded.data(), cbc.data(), cbc.size()));
    std::vector<std::uint8_t> expected = cut(cbc, 0, 32);
    const auto c4 = cut(cbc, 48, 16);
    const auto c3 = cut(cbc, 32, 8);
    expected.insert(expected.end(), c4.begin(), c4.end());
    expected.insert(expected.end(), c3.begin(), c3.end());
    EXPECT_EQ(data, expected);

    // The 8 bytes of C3 that were dropped can be recovered: the padding was zero, so the second
    // half of what C4 decrypts to, before chaining, is exactly those bytes.
    ASSERT_TRUE(key->decrypt(data.data(), data.size()));
    EXPECT_EQ(data, cut(kPlain, 0, 56));
}

TEST(PasswordKeyTest, RoundTripsEveryMultipleOfEightAndRefusesOtherLengths) {
    auto key = PasswordKey::derive("secret", KeyPurpose::HeaderSlot, 1000);
    ASSERT_NE(key, nullptr);
    // Beyond 16, steps of 8 alternate between a half-block tail and whole blocks: 24, 32, 40 and
    // so on. Length 0 is included and must succeed, although the vector's data pointer may then be
    // null.
    for (std::size_t length = 0; length <= 200; length += 8) {
        std::vector<std::uint8_t> data(length);
        for (std::size_t i = 0; i < length; ++i) {
            data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        const auto original = data;
        ASSERT_TRUE(key->encrypt(data.data(), length)) << length;
        // Two empty buffers are equal, so the check for a change makes sense only from 8 bytes up.
        if (length > 0) {
            EXPECT_NE(data, original) << length;
        }
        ASSERT_TRUE(key->decrypt(data.data(), length)) << length;
        EXPECT_EQ(data, original) << length;
    }
    for (std::size_t length : {1u, 7u, 12u, 17u, 87u, 95u}) {
        std::vector<std::uint8_t> data(length, 0x5a);
        EXPECT_FALSE(key->encrypt(data.data(), length)) << length;
        EXPECT_FALSE(key->decrypt(data.data(), length)) << length;
        // A refused length must leave the buffer as it was, so the length has to be checked before
        // the first byte is written.
        EXPECT_EQ(data, std::vector<std::uint8_t>(length, 0x5a)) << length;
    }
}

TEST(PasswordKeyTest, OutputDependsOnPasswordAndPurpose) {
    std::array<std::uint8_t, 88> base{};
    // Every call encrypts the same 88 zero bytes with the same iteration count, so a difference in
    // the output can come only from the password or the purpose.
    auto encryptWith = [&](const char* password, KeyPurpose purpose) {
        auto key = PasswordKey::derive(password, purpose, 1000);
        auto out = base;
        EXPECT_TRUE(key->encrypt(out.data(), out.size()));
        return out;
    };
    const auto a = encryptWith("secret", KeyPurpose::HeaderSlot);
    EXPECT_EQ(a, encryptWith("secret", KeyPurpose::HeaderSlot)); // deterministic
    EXPECT_NE(a, encryptWith("secreT", KeyPurpose::HeaderSlot));
    EXPECT_NE(a, encryptWith("secret", KeyPurpose::HeaderBackup));
    EXPECT_NE(a, encryptWith("secret", KeyPurpose::TextMessage));
    EXPECT_NE(a, encryptWith("", KeyPurpose::HeaderSlot));
}

// The stored form of every header slot: the real iteration count, the header-slot salt and
// the mode together. Computed independently (Python hashlib.pbkdf2_hmac and the
// "cryptography" package's AES-CBC, with the CS3 swap done by hand).
TEST(PasswordKeyTest, HeaderSlotFormatIsStable) {
    // The iteration count is left out on purpose of the test: the default is part of the stored
    // form. If it, the salt or the mode changes, slots written earlier no longer decrypt.
    auto key = PasswordKey::derive("correct horse", KeyPurpose::HeaderSlot);
    ASSERT_NE(key, nullptr);
    std::vector<std::uint8_t> slot(88);
    for (std::size_t i = 0; i < slot.size(); ++i) {
        slot[i] = static_cast<std::uint8_t>(i);
    }
    ASSERT_TRUE(key->encrypt(slot.data(), slot.size()));
    EXPECT_EQ(slot, fromHex("12ff129061ee5ff620862f7dcaf752c0eebac810295a4a9f85bf8e01031e031785fb16f6"
                            "0578e5aa797bc4bd55c43f18b067611e865a1237eecb1f9c5719ea9789e82801312fd726"
                            "e5f26bc32a0d0cfada45183d5782ea49"));
    std::vector<std::uint8_t> eight{'V', 'a', 'u', 'l', 't', 'e', 'x', '!'};
    ASSERT_TRUE(key->encrypt(eight.data(), eight.size()));
    EXPECT_EQ(eight, fromHex("2056df24d8bf0d3c"));
}

TEST(PasswordKeyTest, ChecksumIsCrc32) {
    const char* text = "123456789";
    EXPECT_EQ(checksum32(reinterpret_cast<const std::uint8_t*>(text), 9), 0xCBF43926u);
    // With length 0 the pointer must not be read, and the CRC of no data is 0.
    EXPECT_EQ(checksum32(nullptr, 0), 0u);
}

} // namespace
} // namespace vx::engine
