#include "common/crypto/CipherFactories.h"
#include "common/crypto/CryptoppCipher.h"

#include <cryptopp/twofish.h>

namespace vx::crypto::detail {

// Twofish with a 256-bit key, words little-endian as its definition has them.
std::unique_ptr<BlockCipher> makeTwofishCipher() {
    return std::make_unique<CryptoppCipher<CryptoPP::Twofish, false, KeyRule::Pad32>>(CIPHER_TWOFISH256, 32);
}

} // namespace vx::crypto::detail
