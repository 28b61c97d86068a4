#pragma once

#include "common/crypto/BlockCipher.h"

#include <memory>

// The concrete ciphers behind createCipher. Each lives in its own source file so that only
// that file sees the library that implements it.
namespace vx::crypto::detail {

std::unique_ptr<BlockCipher> makeAesCipher();
std::unique_ptr<BlockCipher> makeBlowfishCipher(CipherId id, std::uint32_t keyLength);
std::unique_ptr<BlockCipher> makeTwofishCipher();
std::unique_ptr<BlockCipher> makeCast256Cipher();

} // namespace vx::crypto::detail
