/*
 * Fills byte vectors for tests from a size and a seed alone, so expected data can be computed
 * again instead of stored.
 */
#include "platform/testing/BytePatterns.h"

namespace vx::testing {

std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The factor 31 is odd, so the product repeats only after 256 bytes, and the shift then
        // moves each block by one: with seed 1, byte 0 is 1 and byte 256 is 2.
        bytes[i] = static_cast<std::uint8_t>(seed + i * 31 + (i >> 8));
    }
    return bytes;
}

std::vector<std::uint8_t> pseudoRandomBytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

std::vector<std::uint8_t> textLikeBytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<std::uint8_t>((state >> 16) % 26 + 'a');
    }
    return bytes;
}

} // namespace vx::testing
