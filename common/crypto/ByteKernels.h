#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The two byte-level loops that run on every sector: the 32-bit byte swap that adapts the
// big-endian Blowfish and CAST-256 implementations to Vaultex's little-endian words, and the
// position mask. Both pick an AVX2 or SSSE3 form at run time when the processor has it.
namespace vx::crypto::detail {

// Reverses the bytes of every 32-bit word; `length` is a multiple of 4. `in` and `out`
// may be the same buffer.
void byteSwap32(const std::uint8_t* in, std::uint8_t* out, std::size_t length);

// buffer[i] ^= low byte of (position + i) ^ second byte of (position + i).
void xorPositionMask(std::uint8_t* buffer, std::uint64_t position, std::size_t length);

// Every form of the two loops that this processor can run (portable, SSE2/SSSE3, AVX2), so
// that tests can hold each one to the definition, not only the one picked at run time.
struct KernelForm {
    const char* name;
    void (*byteSwap32)(const std::uint8_t* in, std::uint8_t* out, std::size_t length);
    void (*xorPositionMask)(std::uint8_t* buffer, std::uint64_t position, std::size_t length);
};
[[nodiscard]] std::vector<KernelForm> kernelForms();

} // namespace vx::crypto::detail
