#pragma once

#include "app/external/IPasswordKey.h"
#include "common/SecureBuffer.h"
#include "common/crypto/Aes256.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace vx::engine {

// The engine's password cipher: PBKDF2-HMAC-SHA256 stretches the password with a fixed salt
// per purpose into an AES-256 key and a secret IV, and AES-256-CBC with ciphertext stealing
// (the CS3 variant of NIST SP 800-38A Addendum) encrypts any multiple of 8 bytes from 16
// on, keeping its length. Exactly 8 bytes are one CFB segment of 64 bits (SP 800-38A CFB:
// the first 8 bytes of AES(IV) XORed in). Why and what it costs: docs/engine.md.
//
// Nothing in a header slot has room for a salt or an IV, so both are fixed per password and
// purpose: equal inputs under one password give equal outputs, and inputs with a common
// prefix of whole blocks show it. The slots carry random key material, so their outputs never
// repeat in practice.
class PasswordKey final : public IPasswordKey {
public:
    // Iterations of PBKDF2-HMAC-SHA256 for every purpose. Stored data depends on it: never
    // change it without a new purpose salt.
    static constexpr std::uint32_t kIterations = 600000;

    // The fixed salts, one per purpose.
    [[nodiscard]] static std::string_view saltFor(KeyPurpose purpose);

    // Stretches `password` (any bytes, may be empty). `iterations` other than kIterations is
    // only for tests and fuzzing, where the real cost would only slow them down.
    [[nodiscard]] static std::unique_ptr<PasswordKey> derive(std::string_view password, KeyPurpose purpose,
                                                             std::uint32_t iterations = kIterations);

    // The cipher under a given AES key and IV, without the password stretching: for known
    // answers from the mode's standard.
    [[nodiscard]] static std::unique_ptr<PasswordKey> fromKey(std::span<const std::uint8_t, 32> key,
                                                              std::span<const std::uint8_t, 16> iv);

    [[nodiscard]] bool encrypt(std::uint8_t* data, std::size_t length) const override;
    [[nodiscard]] bool decrypt(std::uint8_t* data, std::size_t length) const override;

private:
    PasswordKey(std::unique_ptr<crypto::Aes256> aes, SecureBuffer iv);

    // One 16-byte block in place; AES on a keyed object cannot fail.
    void encryptBlock(std::uint8_t* block) const;
    void decryptBlock(std::uint8_t* block) const;

    std::unique_ptr<crypto::Aes256> m_aes;
    SecureBuffer m_iv;
};

// CRC-32 (ISO-HDLC: reflected polynomial 0xEDB88320, initial and final XOR 0xFFFFFFFF).
[[nodiscard]] std::uint32_t checksum32(const std::uint8_t* data, std::size_t length);

} // namespace vx::engine
