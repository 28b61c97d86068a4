#include "common/crypto/VolumeCrypto.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

namespace vx::crypto {
namespace {

// Every volume keys and runs its own cipher on its own worker thread, while the control
// client keys re-encryption ciphers on another. No cipher may share key-setup scratch state
// or tables that are filled lazily: each thread must get exactly what it gets alone.
TEST(CipherThreads, IndependentCiphersOnManyThreadsMatchSingleThreadResults) {
    constexpr std::array kIds = {CIPHER_AES256, CIPHER_BLOWFISH256, CIPHER_BLOWFISH448, CIPHER_TWOFISH256,
                                 CIPHER_CAST256};
    constexpr int kThreadsPerCipher = 2;
    auto run = [](std::uint32_t id, int seed) {
        std::array<std::uint8_t, kKeyMaterialSize> material{};
        material.fill(static_cast<std::uint8_t>(seed));
        std::vector<std::uint8_t> buffer(8192, static_cast<std::uint8_t>(id));
        for (int round = 0; round < 4; ++round) {
            auto cipher = createCipher(id);
            const SecureBuffer phrase = SecureBuffer::fromText("thread " + std::to_string(seed + round));
            DeriveVolumeKey(*cipher, &phrase, material);
            EXPECT_TRUE(storeEncrypt(*cipher, buffer.data(), 512u * round, buffer.size()));
        }
        return buffer;
    };
    // The threads run first, so that any table a library fills on first use is filled under them.
    std::vector<std::vector<std::uint8_t>> got(kIds.size() * kThreadsPerCipher);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i) {
        threads.emplace_back([&, i] { got[i] = run(kIds[i % kIds.size()], static_cast<int>(i)); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<std::vector<std::uint8_t>> expected;
    for (std::size_t i = 0; i < got.size(); ++i) {
        expected.push_back(run(kIds[i % kIds.size()], static_cast<int>(i)));
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i], expected[i]) << "thread " << i;
    }
}

// A volume's cipher threads each work with a copy of the volume's keyed cipher. A copy must
// stand alone (the original may go first), give the original's results on its own thread,
// and never carry a key the original does not have.
TEST(CipherThreads, CopiesOfAKeyedCipherWorkAloneOnTheirOwnThreads) {
    for (std::uint32_t id :
         {CIPHER_AES256, CIPHER_BLOWFISH256, CIPHER_BLOWFISH448, CIPHER_TWOFISH256, CIPHER_CAST256}) {
        SCOPED_TRACE(id);
        std::array<std::uint8_t, kKeyMaterialSize> material{};
        material.fill(0x5A);
        const SecureBuffer phrase = SecureBuffer::fromText("copied");
        auto original = createCipher(id);
        DeriveVolumeKey(*original, &phrase, material);
        std::vector<std::uint8_t> expected(16384);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            expected[i] = static_cast<std::uint8_t>(i * 7);
        }
        const std::vector<std::uint8_t> plain = expected;
        ASSERT_TRUE(storeEncrypt(*original, expected.data(), 4096, expected.size()));

        std::vector<std::unique_ptr<BlockCipher>> copies;
        for (int i = 0; i < 4; ++i) {
            copies.push_back(original->clone());
            ASSERT_NE(copies.back(), nullptr);
            EXPECT_EQ(copies.back()->cipherId(), original->cipherId());
            EXPECT_EQ(copies.back()->keyLength(), original->keyLength());
        }
        original.reset();
        std::vector<std::vector<std::uint8_t>> got(copies.size(), plain);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < copies.size(); ++i) {
            threads.emplace_back([&, i] {
                for (int round = 0; round < 8; ++round) {
                    std::vector<std::uint8_t> buffer = plain;
                    EXPECT_TRUE(storeEncrypt(*copies[i], buffer.data(), 4096, buffer.size()));
                    got[i] = buffer;
                    EXPECT_TRUE(storeDecrypt(*copies[i], buffer.data(), 4096, buffer.size()));
                    EXPECT_EQ(buffer, plain);
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        for (const auto& result : got) {
            EXPECT_EQ(result, expected);
        }

        auto unkeyed = createCipher(id);
        auto copy = unkeyed->clone();
        std::vector<std::uint8_t> block(16, 1);
        EXPECT_TRUE(copy == nullptr || !copy->encrypt(block.data(), block.data(), block.size()));
    }
}

} // namespace
} // namespace vx::crypto
