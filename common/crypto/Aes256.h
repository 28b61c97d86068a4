#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vx::crypto {

// A keyed AES-256 (FIPS-197) for the modes that other parts of Vaultex build on: single
// blocks, ECB and CBC over whole blocks without padding. It is keyed once; every call then
// runs on the object's own contexts without allocating. All operations work in place or
// between distinct buffers, return false when the object has no key or the length is not a
// multiple of 16, and then leave the output untouched. One thread at a time; the key
// schedule is wiped on destruction and when the key is replaced.
class Aes256 {
public:
    static constexpr std::size_t kBlockSize = 16;
    static constexpr std::size_t kKeySize = 32;

    Aes256();
    Aes256(const Aes256&) = delete;
    Aes256& operator=(const Aes256&) = delete;
    ~Aes256();

    // Exactly 32 key bytes.
    [[nodiscard]] bool setKey(const std::uint8_t* key, std::size_t length);
    [[nodiscard]] bool keyed() const { return m_keyed; }
    // Takes the key schedules of `other` (an independent copy, for another thread); false,
    // and no key, when they cannot be copied.
    [[nodiscard]] bool copyKeyFrom(const Aes256& other);

    [[nodiscard]] bool encryptBlock(const std::uint8_t* in, std::uint8_t* out) {
        return encryptEcb(in, out, kBlockSize);
    }
    [[nodiscard]] bool decryptBlock(const std::uint8_t* in, std::uint8_t* out) {
        return decryptEcb(in, out, kBlockSize);
    }
    [[nodiscard]] bool encryptEcb(const std::uint8_t* in, std::uint8_t* out, std::size_t length);
    [[nodiscard]] bool decryptEcb(const std::uint8_t* in, std::uint8_t* out, std::size_t length);
    // CBC starting from the 16-byte `iv`; the last ciphertext block is the next call's iv.
    [[nodiscard]] bool encryptCbc(const std::uint8_t* iv, const std::uint8_t* in, std::uint8_t* out,
                                  std::size_t length);
    [[nodiscard]] bool decryptCbc(const std::uint8_t* iv, const std::uint8_t* in, std::uint8_t* out,
                                  std::size_t length);

private:
    struct Contexts;
    std::unique_ptr<Contexts> m_contexts;
    bool m_keyed = false;
};

} // namespace vx::crypto
