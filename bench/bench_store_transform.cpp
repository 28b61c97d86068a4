// The store transform (encrypt + position mask on write, mask + decrypt on read) per cipher
// on 64 KiB buffers, beside the crypto library's bare ECB of the same cipher, single thread.
// bench/store_transform_ratio.sh turns the figures into ratios.
#include "common/crypto/LibraryEcb.h"
#include "common/crypto/VolumeCrypto.h"

#include <array>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

using namespace vx;
using namespace vx::crypto;

// Each benchmark keys its cipher once and then transforms one 64 KiB buffer in place over and
// over, so key set-up stays outside the measured loop. The two store benchmarks get their cipher
// from volumeCipher and pass a position that grows by one buffer per iteration. The two library
// benchmarks use a fixed raw key and no position, and positionMask times the mask by itself.
// Registration happens during static initialisation, before the main from BENCHMARK_MAIN runs what
// was registered.
constexpr std::size_t kBufferSize = std::size_t{64} * 1024;

struct Named {
    std::uint32_t id;
    const char* name;
};
constexpr std::array kCiphers = {Named{CIPHER_AES256, "AES256"}, Named{CIPHER_BLOWFISH256, "Blowfish256"},
                                 Named{CIPHER_BLOWFISH448, "Blowfish448"},
                                 Named{CIPHER_TWOFISH256, "Twofish256"}, Named{CIPHER_CAST256, "CAST256"}};

// Repeatable filler, so separate runs use the same material: the bytes go 3, 10, 17 and so on, and
// the cast keeps the low eight bits once the sum passes 255.
std::array<std::uint8_t, kKeyMaterialSize> keyMaterial() {
    std::array<std::uint8_t, kKeyMaterialSize> m{};
    for (std::size_t i = 0; i < m.size(); ++i) {
        m[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    return m;
}

std::unique_ptr<BlockCipher> volumeCipher(std::uint32_t id) {
    auto cipher = createCipher(id);
    const SecureBuffer phrase = SecureBuffer::fromText("benchmark");
    // The key has to be set here, because the callers go straight to the transform.
    DeriveVolumeKey(*cipher, &phrase, keyMaterial());
    return cipher;
}

void storeWrite(benchmark::State& state, std::uint32_t id) {
    auto cipher = volumeCipher(id);
    std::vector<std::uint8_t> buffer(kBufferSize, 0x5A);
    std::uint64_t position = 0;
    for (auto _ : state) {
        if (!storeEncrypt(*cipher, buffer.data(), position, buffer.size())) {
            state.SkipWithError("store transform failed");
        }
        benchmark::DoNotOptimize(buffer.data());
        // Moving on by 65536 gives the mask a fresh position, while the buffer is reused: this
        // pass's output is the next pass's input.
        position += kBufferSize;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

// The buffer starts as plain 0x5A bytes and not as output of storeEncrypt, so the decrypted
// content means nothing and only the time counts.
void storeRead(benchmark::State& state, std::uint32_t id) {
    auto cipher = volumeCipher(id);
    std::vector<std::uint8_t> buffer(kBufferSize, 0x5A);
    std::uint64_t position = 0;
    for (auto _ : state) {
        if (!storeDecrypt(*cipher, buffer.data(), position, buffer.size())) {
            state.SkipWithError("store transform failed");
        }
        benchmark::DoNotOptimize(buffer.data());
        position += kBufferSize;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

void libraryEncrypt(benchmark::State& state, std::uint32_t id) {
    // createLibraryEcb gets a pointer and no length, so the array has to cover the longest key in
    // the table: Blowfish448 takes 448 / 8 = 56 bytes.
    std::array<std::uint8_t, 56> key{};
    key.fill(0x3C);
    auto ecb = createLibraryEcb(id, key.data());
    std::vector<std::uint8_t> buffer(kBufferSize, 0x5A);
    for (auto _ : state) {
        ecb->encrypt(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

void libraryDecrypt(benchmark::State& state, std::uint32_t id) {
    std::array<std::uint8_t, 56> key{};
    key.fill(0x3C);
    auto ecb = createLibraryEcb(id, key.data());
    std::vector<std::uint8_t> buffer(kBufferSize, 0x5A);
    for (auto _ : state) {
        ecb->decrypt(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

void positionMask(benchmark::State& state) {
    std::vector<std::uint8_t> buffer(kBufferSize, 0x5A);
    std::uint64_t position = 0;
    for (auto _ : state) {
        ApplyPositionMask(buffer.data(), position, buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        position += kBufferSize;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferSize));
}

// Names: Store{Write,Read}/<cipher> and Library{Encrypt,Decrypt}/<cipher>.
const bool kRegistered = [] {
    for (const Named& cipher : kCiphers) {
        // Five ciphers with four entries each, plus the mask, make 21 benchmarks. The id is bound
        // here and arrives as the function's second argument.
        benchmark::RegisterBenchmark((std::string("StoreWrite/") + cipher.name).c_str(), storeWrite,
                                     cipher.id);
        benchmark::RegisterBenchmark((std::string("StoreRead/") + cipher.name).c_str(), storeRead, cipher.id);
        benchmark::RegisterBenchmark((std::string("LibraryEncrypt/") + cipher.name).c_str(), libraryEncrypt,
                                     cipher.id);
        benchmark::RegisterBenchmark((std::string("LibraryDecrypt/") + cipher.name).c_str(), libraryDecrypt,
                                     cipher.id);
    }
    benchmark::RegisterBenchmark("PositionMask", positionMask);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
