#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vx::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 (FIPS 180-2) of a byte string.
[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> data);

} // namespace vx::crypto
