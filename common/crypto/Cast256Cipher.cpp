#include "common/crypto/CipherFactories.h"
#include "common/crypto/CryptoppCipher.h"

#include <cryptopp/cast.h>

namespace vx::crypto::detail {

// CAST-256 with a 256-bit key; every key and block word is little-endian.
std::unique_ptr<BlockCipher> makeCast256Cipher() {
    return std::make_unique<CryptoppCipher<CryptoPP::CAST256, true, KeyRule::Pad32WordSwap>>(CIPHER_CAST256,
                                                                                             32);
}

} // namespace vx::crypto::detail
