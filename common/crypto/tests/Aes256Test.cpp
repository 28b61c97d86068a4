/*
 * Checks AES-256 against published CBC and single-block vectors, and checks which calls are
 * refused. The CBC test encrypts the same four blocks in one call and in two chained calls, then
 * decrypts from the start and from the middle. The other test follows one object from unkeyed,
 * through a rejected key, to keyed, so its steps depend on their order.
 */
#include "common/crypto/Aes256.h"

#include "common/crypto/KnownAnswers.h"

#include <gtest/gtest.h>
#include <vector>

namespace vx::crypto {
namespace {

// NIST SP 800-38A F.2.5 / F.2.6, CBC-AES256.
const char* const kKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
const char* const kIv = "000102030405060708090a0b0c0d0e0f";
const char* const kPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char* const kCipher = "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                            "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";

TEST(Aes256, CbcMatchesSp80038aAndChainsAcrossCalls) {
    Aes256 aes;
    const auto key = fromHex(kKey);
    const auto iv = fromHex(kIv);
    const auto plain = fromHex(kPlain);
    const auto expected = fromHex(kCipher);
    ASSERT_TRUE(aes.setKey(key.data(), key.size()));

    std::vector<std::uint8_t> out(plain.size());
    ASSERT_TRUE(aes.encryptCbc(iv.data(), plain.data(), out.data(), plain.size()));
    EXPECT_EQ(out, expected);

    // Two calls, the second chained on the first's last block, give the same; in place.
    auto buffer = plain;
    ASSERT_TRUE(aes.encryptCbc(iv.data(), buffer.data(), buffer.data(), 32));
    // The IV is bytes 16 to 31 of the buffer, which the call before has already turned into the
    // second ciphertext block.
    ASSERT_TRUE(aes.encryptCbc(buffer.data() + 16, buffer.data() + 32, buffer.data() + 32, 32));
    EXPECT_EQ(buffer, expected);

    ASSERT_TRUE(aes.decryptCbc(iv.data(), expected.data(), out.data(), expected.size()));
    EXPECT_EQ(out, plain);
    // Each call starts from the iv it is given, not from where the previous call ended.
    ASSERT_TRUE(aes.decryptCbc(expected.data() + 16, expected.data() + 32, out.data(), 32));
    // Ciphertext bytes 16 to 31 served as the IV for bytes 32 to 63, so the second half of the
    // plaintext lands at the start of out.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 32),
              std::vector<std::uint8_t>(plain.begin() + 32, plain.end()));
}

TEST(Aes256, SingleBlocksAndRefusals) {
    Aes256 aes;
    std::vector<std::uint8_t> block(16, 0x42);
    // The fill value exposes stray writes: the three refused calls that get this buffer must leave
    // it unchanged, which the last check confirms.
    std::vector<std::uint8_t> out(32, 0x99);
    EXPECT_FALSE(aes.encryptBlock(block.data(), out.data()));
    const auto key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    // Aes256 refuses a 16-byte key outright instead of padding it, and stays unkeyed.
    EXPECT_FALSE(aes.setKey(key.data(), 16));
    EXPECT_FALSE(aes.keyed());
    ASSERT_TRUE(aes.setKey(key.data(), 32));
    const auto plain = fromHex("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(aes.encryptBlock(plain.data(), block.data()));
    EXPECT_EQ(toHex(block), "8ea2b7ca516745bfeafc49904b496089");
    ASSERT_TRUE(aes.decryptBlock(block.data(), block.data()));
    EXPECT_EQ(block, plain);
    // 24 bytes are one and a half blocks. The key is valid by now, so only the length can cause
    // the refusal.
    EXPECT_FALSE(aes.encryptCbc(plain.data(), plain.data(), out.data(), 24));
    EXPECT_FALSE(aes.decryptEcb(plain.data(), out.data(), 8));
    EXPECT_EQ(out, std::vector<std::uint8_t>(32, 0x99));
}

} // namespace
} // namespace vx::crypto
