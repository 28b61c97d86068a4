/*
 * Pins the key stream to AES-256 in counter mode with a published vector, then checks that two
 * default-constructed streams do not produce the same bytes.
 */
#include "common/crypto/KeyStream.h"

#include <array>
#include <gtest/gtest.h>
#include <vector>

namespace vx::crypto {
namespace {

std::vector<std::uint8_t> hex(const char* text) {
    std::vector<std::uint8_t> bytes;
    // An odd last digit is dropped, and p[1] is read only once p[0] is known not to be the
    // terminator.
    for (const char* p = text; p[0] != 0 && p[1] != 0; p += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return bytes;
}

// NIST SP 800-38A, F.5.5 CTR-AES256.Encrypt: the key stream is ciphertext XOR plaintext.
TEST(KeyStreamTest, IsAes256CounterModeAcrossCalls) {
    const auto key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    // The last byte is 0xff, so the second block's counter must carry: fe ff becomes ff 00.
    const auto counter = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    const auto plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const auto cipher = hex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                            "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
    KeyStream stream(std::span<const std::uint8_t, 32>(key.data(), 32),
                     std::span<const std::uint8_t, 16>(counter.data(), 16));
    std::vector<std::uint8_t> out(64);
    // Uneven pieces: the stream continues where the last call stopped.
    stream.fill(std::span<std::uint8_t>(out.data(), 5));
    // This piece covers bytes 5 to 44. It starts inside the first 16-byte block and ends inside
    // the third, so unused key stream has to be kept between calls.
    stream.fill(std::span<std::uint8_t>(out.data() + 5, 40));
    stream.fill(std::span<std::uint8_t>(out.data() + 45, 19));
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i], plain[i] ^ cipher[i]) << i;
    }
}

TEST(KeyStreamTest, FreshStreamsDiffer) {
    KeyStream a;
    KeyStream b;
    std::array<std::uint8_t, 32> x{};
    std::array<std::uint8_t, 32> y{};
    a.fill(x);
    b.fill(y);
    EXPECT_NE(x, y);
}

} // namespace
} // namespace vx::crypto
