/*
 * Puts the bare ECB modes of the crypto libraries behind one in-place interface. createLibraryEcb
 * chooses by cipher id: AES-256 runs through the Aes256 class, the other ciphers through a
 * Crypto++ template. Keys are set in the constructors, so there is no separate keying step before
 * the first call.
 */
#include "common/crypto/LibraryEcb.h"

#include "common/crypto/Aes256.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/cast.h>
#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>

namespace vx::crypto {
namespace {

// Keeps one keyed mode object per direction. Words are not byte-reversed here, so for Blowfish and
// CAST-256 the output is not in the byte order that CryptoppCipher produces with swapping on.
template <typename Algorithm> class CryptoppEcb final : public LibraryEcb {
public:
    CryptoppEcb(const std::uint8_t* key, std::size_t length)
        : m_encryption(key, length), m_decryption(key, length) {}
    void encrypt(std::uint8_t* buffer, std::size_t length) override {
        m_encryption.ProcessData(buffer, buffer, length);
    }
    void decrypt(std::uint8_t* buffer, std::size_t length) override {
        m_decryption.ProcessData(buffer, buffer, length);
    }

private:
    typename CryptoPP::ECB_Mode<Algorithm>::Encryption m_encryption;
    typename CryptoPP::ECB_Mode<Algorithm>::Decryption m_decryption;
};

class OpenSslEcb final : public LibraryEcb {
public:
    explicit OpenSslEcb(const std::uint8_t* key) { (void)m_aes.setKey(key, Aes256::kKeySize); }
    void encrypt(std::uint8_t* buffer, std::size_t length) override {
        (void)m_aes.encryptEcb(buffer, buffer, length);
    }
    void decrypt(std::uint8_t* buffer, std::size_t length) override {
        (void)m_aes.decryptEcb(buffer, buffer, length);
    }

private:
    Aes256 m_aes;
};

} // namespace

// The id alone decides how many bytes are read from key: 56 for CIPHER_BLOWFISH448, 32 for the
// other ciphers. A shorter buffer would be read past its end.
std::unique_ptr<LibraryEcb> createLibraryEcb(std::uint32_t cipherId, const std::uint8_t* key) {
    switch (cipherId) {
    case CIPHER_AES256:
        return std::make_unique<OpenSslEcb>(key);
    case CIPHER_BLOWFISH256:
        return std::make_unique<CryptoppEcb<CryptoPP::Blowfish>>(key, 32);
    case CIPHER_BLOWFISH448:
        return std::make_unique<CryptoppEcb<CryptoPP::Blowfish>>(key, 56);
    case CIPHER_TWOFISH256:
        return std::make_unique<CryptoppEcb<CryptoPP::Twofish>>(key, 32);
    case CIPHER_CAST256:
        return std::make_unique<CryptoppEcb<CryptoPP::CAST256>>(key, 32);
    default:
        return nullptr;
    }
}

} // namespace vx::crypto
