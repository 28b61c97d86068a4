/*
 * Checks SHA-256, HMAC-SHA-256 and PBKDF2 against known answers, comparing the results as hex
 * text. The SHA-256 vectors come from a shared table, while the other answers are written out in
 * the tests. Text inputs all pass through one small helper that views them as bytes.
 */
#include "common/crypto/KnownAnswers.h"
#include "common/crypto/Sha256.h"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

namespace vx::crypto {
namespace {

// The span borrows the text's storage and copies nothing, so the text must outlive it.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Sha256, PiecewiseHashingEqualsOneShot) {
    for (const DigestVector& vector : sha256Vectors()) {
        const std::string_view message = vector.message;
        Sha256Hasher hasher;
        // Five does not divide SHA-256's 64-byte block, so in longer messages some pieces straddle
        // a block boundary. substr() clamps the last piece: 12 bytes go in as 5, 5 and 2. An empty
        // message makes no update() call.
        for (std::size_t i = 0; i < message.size(); i += 5) {
            hasher.update(bytes(message.substr(i, 5)));
        }
        EXPECT_EQ(toHex(hasher.finish()), vector.digest) << vector.source;
        // finish() starts over.
        hasher.update(bytes(message));
        EXPECT_EQ(hasher.finish(), sha256(bytes(message)));
    }
}

TEST(HmacSha256, Rfc4231Vectors) {
    const auto key1 = fromHex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    EXPECT_EQ(toHex(hmacSha256(key1, bytes("Hi There"))),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(toHex(hmacSha256(bytes("Jefe"), bytes("what do ya want for nothing?"))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Pbkdf2Sha256, Rfc7914VectorsAndRefusals) {
    // 64 bytes take two 32-byte PBKDF2 blocks, so joining blocks is covered too.
    std::vector<std::uint8_t> out(64);
    ASSERT_TRUE(pbkdf2Sha256(bytes("passwd"), bytes("salt"), 1, out));
    EXPECT_EQ(toHex(out), "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                          "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    ASSERT_TRUE(pbkdf2Sha256(bytes("Password"), bytes("NaCl"), 80000, out));
    EXPECT_EQ(toHex(out), "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                          "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    EXPECT_FALSE(pbkdf2Sha256(bytes("passwd"), bytes("salt"), 0, out));
}

} // namespace
} // namespace vx::crypto
