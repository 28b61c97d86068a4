#pragma once

#include "common/CipherId.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx::crypto {

// The crypto libraries' own ECB for a cipher, exactly as the library ships it: no Vaultex
// byte order, no position mask, no checks. It exists so that benchmarks can put the store
// transform side by side with the bare library; nothing in Vaultex stores data with it.
class LibraryEcb {
public:
    LibraryEcb() = default;
    LibraryEcb(const LibraryEcb&) = delete;
    LibraryEcb& operator=(const LibraryEcb&) = delete;
    virtual ~LibraryEcb() = default;

    // `length` is a multiple of the block size; works in place.
    virtual void encrypt(std::uint8_t* buffer, std::size_t length) = 0;
    virtual void decrypt(std::uint8_t* buffer, std::size_t length) = 0;
};

// nullptr for CIPHER_NONE and unknown ids. `key` holds the cipher's key length of bytes.
[[nodiscard]] std::unique_ptr<LibraryEcb> createLibraryEcb(std::uint32_t cipherId, const std::uint8_t* key);

} // namespace vx::crypto
