#include "common/crypto/CipherFactories.h"
#include "common/crypto/CryptoppCipher.h"

#include <cryptopp/blowfish.h>

namespace vx::crypto::detail {

// Blowfish (16 rounds) with the standard key schedule over exactly the key bytes given;
// each 4-byte half of a block is a little-endian word.
std::unique_ptr<BlockCipher> makeBlowfishCipher(CipherId id, std::uint32_t keyLength) {
    return std::make_unique<CryptoppCipher<CryptoPP::Blowfish, true, KeyRule::Exact>>(id, keyLength);
}

} // namespace vx::crypto::detail
