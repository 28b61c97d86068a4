#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace vx::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 (FIPS 180-2) of a byte string.
[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> data);

// SHA-256 over data that arrives in pieces. finish() gives the digest and starts over.
class Sha256Hasher {
public:
    Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;
    ~Sha256Hasher();

    void update(std::span<const std::uint8_t> data);
    [[nodiscard]] Sha256Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// HMAC-SHA-256 (RFC 2104) of `data` under `key` (any length, empty included).
[[nodiscard]] Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// PBKDF2 with HMAC-SHA-256 (RFC 8018): fills `out` from the password and salt. Fails for
// zero iterations or inputs too long for the library.
[[nodiscard]] bool pbkdf2Sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                std::uint32_t iterations, std::span<std::uint8_t> out);

} // namespace vx::crypto
