/*
 * Maps a numeric cipher id to the factory for its implementation, so that callers work through the
 * BlockCipher interface alone; they must check for nullptr and call setKey before use.
 */
#include "common/crypto/BlockCipher.h"

#include "common/crypto/CipherFactories.h"

namespace vx::crypto {

std::unique_ptr<BlockCipher> createCipher(std::uint32_t cipherId) {
    switch (cipherId) {
    case CIPHER_AES256:
        return detail::makeAesCipher();
    case CIPHER_BLOWFISH256:
        return detail::makeBlowfishCipher(CIPHER_BLOWFISH256, 32);
    case CIPHER_BLOWFISH448:
        // Key lengths are in bytes: 448 / 8 = 56.
        return detail::makeBlowfishCipher(CIPHER_BLOWFISH448, 56);
    case CIPHER_TWOFISH256:
        return detail::makeTwofishCipher();
    case CIPHER_CAST256:
        return detail::makeCast256Cipher();
    default:
        return nullptr;
    }
}

} // namespace vx::crypto
