#pragma once

#include "common/CipherId.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx::crypto {

// One keyed block cipher in ECB mode. One object per use (a volume, a re-encryption side,
// a file-tool run), used by one thread at a time; it owns its key schedule and wipes it on
// destruction. encrypt/decrypt work in place or between distinct buffers, never allocate,
// and fail without touching the output when the length is not a multiple of the block.
class BlockCipher {
public:
    BlockCipher(const BlockCipher&) = delete;
    BlockCipher& operator=(const BlockCipher&) = delete;
    virtual ~BlockCipher() = default;

    [[nodiscard]] virtual std::size_t blockSize() const = 0;
    [[nodiscard]] virtual bool setKey(const std::uint8_t* key, std::size_t length) = 0;
    [[nodiscard]] virtual bool encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length) = 0;
    [[nodiscard]] virtual bool decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length) = 0;
    // A second object with the same key, for another thread (a volume's cipher threads each
    // work with their own copy); nullptr when the copy cannot be made.
    [[nodiscard]] virtual std::unique_ptr<BlockCipher> clone() const = 0;

    [[nodiscard]] CipherId cipherId() const { return m_cipherId; }
    // 32, or 56 for CIPHER_BLOWFISH448.
    [[nodiscard]] std::uint32_t keyLength() const { return m_keyLength; }

protected:
    BlockCipher(CipherId id, std::uint32_t keyLength) : m_cipherId(id), m_keyLength(keyLength) {}

private:
    CipherId m_cipherId;
    std::uint32_t m_keyLength;
};

// A new, unkeyed cipher for ids 1, 5, 6, 7 and 8; nullptr for every other id, 0 included.
[[nodiscard]] std::unique_ptr<BlockCipher> createCipher(std::uint32_t cipherId);

} // namespace vx::crypto
