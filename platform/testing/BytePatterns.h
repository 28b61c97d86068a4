#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vx::testing {

// Bytes that differ from their neighbours, from those 256 bytes on and from the same range
// under another seed: a misplaced, shifted or stale sector shows.
[[nodiscard]] std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed = 1);
// Bytes without visible structure (a linear congruential generator), the same for the same
// seed: input for ciphers and kernels whose results are compared with another way of
// computing them.
[[nodiscard]] std::vector<std::uint8_t> pseudoRandomBytes(std::size_t size, std::uint32_t seed);
// Lower-case letters that compress somewhat, like ordinary documents; the same for the same
// seed.
[[nodiscard]] std::vector<std::uint8_t> textLikeBytes(std::size_t size, std::uint32_t seed = 1);

} // namespace vx::testing
