#pragma once

#include <cstddef>
#include <cstdint>

namespace vx {

// The cipher identifier carried by key slots, mount records and the engine's operations.
// 2, 3 and 4 are not assigned.
enum CipherId : std::uint32_t {
    CIPHER_NONE = 0,
    CIPHER_AES256 = 1,
    CIPHER_BLOWFISH256 = 5,
    CIPHER_BLOWFISH448 = 6,
    CIPHER_TWOFISH256 = 7,
    CIPHER_CAST256 = 8,
};

// Size of the key material stored in every key slot and carried by the mount record.
inline constexpr std::size_t kKeyMaterialSize = 56;

// Volumes are made of 512-byte sectors.
inline constexpr std::uint32_t kSectorSize = 512;

} // namespace vx
