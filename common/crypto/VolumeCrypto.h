#pragma once

#include "common/CipherId.h"
#include "common/SecureBuffer.h"
#include "common/crypto/BlockCipher.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vx::crypto {

// Keys `cipher` from a pass phrase and 56 bytes of key material:
//   H = SHA-256(pass phrase), K[j] = (H[j mod 32] ^ M[j]) + j, key = first keyLength() bytes of K.
// A null or empty pass phrase is replaced by `defaultPassPhrase`, or by the configured
// default key pass phrase (SystemConfig) when that is null too. The key setup's result is
// not checked. K and H are wiped before returning.
void DeriveVolumeKey(BlockCipher& cipher, const SecureBuffer* passPhrase,
                     std::span<const std::uint8_t, kKeyMaterialSize> keyMaterial,
                     const SecureBuffer* defaultPassPhrase = nullptr);

// XORs buffer[i] with the low two bytes of (position + i). Applying it twice restores the buffer.
void ApplyPositionMask(std::uint8_t* buffer, std::uint64_t position, std::size_t length);

// The stored form of a volume's bytes: encrypt (ECB) then mask at the volume position; and back.
// Both work in place and fail, changing nothing, when length is not a multiple of the block.
[[nodiscard]] bool storeEncrypt(BlockCipher& cipher, std::uint8_t* buffer, std::uint64_t position,
                                std::size_t length);
[[nodiscard]] bool storeDecrypt(BlockCipher& cipher, std::uint8_t* buffer, std::uint64_t position,
                                std::size_t length);

// Moves a buffer from the stored form under `source` (plaintext when null) to the stored
// form under `target` (plaintext when null), in place.
[[nodiscard]] bool recryptBuffer(std::uint8_t* buffer, std::size_t length, std::uint64_t position,
                                 BlockCipher* source, BlockCipher* target);

} // namespace vx::crypto
