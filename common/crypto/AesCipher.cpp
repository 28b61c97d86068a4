/*
 * Adapts Aes256 to the BlockCipher interface in ECB mode. setKey fits the caller's key to 32 bytes
 * before it reaches m_aes, while encrypt and decrypt pass straight through and leave the key and
 * length checks to Aes256.
 */
#include "common/SecureBuffer.h"
#include "common/crypto/Aes256.h"
#include "common/crypto/CipherFactories.h"

#include <algorithm>
#include <array>

namespace vx::crypto::detail {
namespace {

// AES-256 in ECB mode through OpenSSL (AES-NI/VAES where the processor has them).
class AesCipher final : public BlockCipher {
public:
    AesCipher() : BlockCipher(CIPHER_AES256, 32) {}

    [[nodiscard]] std::size_t blockSize() const override { return Aes256::kBlockSize; }

    // The first 32 bytes; a shorter key is zero-padded to 32.
    [[nodiscard]] bool setKey(const std::uint8_t* key, std::size_t length) override {
        // A null pointer is accepted only with length 0, where copy_n reads nothing.
        if (key == nullptr && length != 0) {
            return false;
        }
        // A 20-byte key is followed by 12 zero bytes; of a 40-byte key the last 8 bytes are
        // ignored.
        std::array<std::uint8_t, Aes256::kKeySize> padded{};
        std::copy_n(key, std::min(length, padded.size()), padded.begin());
        const bool keyed = m_aes.setKey(padded.data(), padded.size());
        // Wipes the stack copy of the key whether or not keying worked.
        secureWipe(padded.data(), padded.size());
        return keyed;
    }

    [[nodiscard]] bool encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length) override {
        return m_aes.encryptEcb(in, out, length);
    }

    [[nodiscard]] bool decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length) override {
        return m_aes.decryptEcb(in, out, length);
    }

    [[nodiscard]] std::unique_ptr<BlockCipher> clone() const override {
        auto copy = std::make_unique<AesCipher>();
        // copyKeyFrom refuses an unkeyed source, so cloning before setKey gives nullptr.
        if (!copy->m_aes.copyKeyFrom(m_aes)) {
            return nullptr;
        }
        return copy;
    }

private:
    Aes256 m_aes;
};

} // namespace

std::unique_ptr<BlockCipher> makeAesCipher() {
    return std::make_unique<AesCipher>();
}

} // namespace vx::crypto::detail
