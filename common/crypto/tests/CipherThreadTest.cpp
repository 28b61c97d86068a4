#include "common/crypto/VolumeCrypto.h"

#include <array>
#include <gtest/gtest.h>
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

} // namespace
} // namespace vx::crypto
