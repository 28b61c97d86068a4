#include "common/crypto/VolumeCrypto.h"

#include "common/SystemConfig.h"
#include "common/crypto/ByteKernels.h"
#include "common/crypto/Sha256.h"

#include <algorithm>

namespace vx::crypto {
namespace {

// The store transform works through a buffer in pieces that stay in the first level cache
// between the cipher pass and the mask pass.
constexpr std::size_t kPiece = std::size_t{16} * 1024;

} // namespace

void DeriveVolumeKey(BlockCipher& cipher, const SecureBuffer* passPhrase,
                     std::span<const std::uint8_t, kKeyMaterialSize> keyMaterial,
                     const SecureBuffer* defaultPassPhrase) {
    const SecureBuffer* phrase = passPhrase;
    if (phrase == nullptr || phrase->empty()) {
        phrase = defaultPassPhrase != nullptr ? defaultPassPhrase
                                              : &SystemConfig::instance().defaultKeyPassPhrase();
    }
    Sha256Digest digest = sha256(phrase->span());
    SecureBuffer key(kKeyMaterialSize);
    for (std::size_t j = 0; j < kKeyMaterialSize; ++j) {
        key[j] = static_cast<std::uint8_t>((digest[j % digest.size()] ^ keyMaterial[j]) + j);
    }
    secureWipe(digest.data(), digest.size());
    // A key setup failure is not reported: the cipher then refuses to encrypt or decrypt.
    (void)cipher.setKey(key.data(), std::min<std::size_t>(cipher.keyLength(), key.size()));
}

void ApplyPositionMask(std::uint8_t* buffer, std::uint64_t position, std::size_t length) {
    if (length != 0) {
        detail::xorPositionMask(buffer, position, length);
    }
}

bool storeEncrypt(BlockCipher& cipher, std::uint8_t* buffer, std::uint64_t position, std::size_t length) {
    if (length % cipher.blockSize() != 0) {
        return false;
    }
    for (std::size_t done = 0; done < length; done += kPiece) {
        const std::size_t piece = std::min(kPiece, length - done);
        // Only the first piece can fail (an unkeyed cipher), so nothing has changed then.
        if (!cipher.encrypt(buffer + done, buffer + done, piece)) {
            return false;
        }
        ApplyPositionMask(buffer + done, position + done, piece);
    }
    return true;
}

bool storeDecrypt(BlockCipher& cipher, std::uint8_t* buffer, std::uint64_t position, std::size_t length) {
    if (length % cipher.blockSize() != 0) {
        return false;
    }
    for (std::size_t done = 0; done < length; done += kPiece) {
        const std::size_t piece = std::min(kPiece, length - done);
        ApplyPositionMask(buffer + done, position + done, piece);
        if (!cipher.decrypt(buffer + done, buffer + done, piece)) {
            ApplyPositionMask(buffer + done, position + done, piece);
            return false;
        }
    }
    return true;
}

// Both block sizes are checked before anything changes, and a cipher that refuses (no key)
// has its step undone, so a failed call leaves the buffer as it was.
bool recryptBuffer(std::uint8_t* buffer, std::size_t length, std::uint64_t position, BlockCipher* source,
                   BlockCipher* target) {
    if ((source != nullptr && length % source->blockSize() != 0) ||
        (target != nullptr && length % target->blockSize() != 0)) {
        return false;
    }
    if (length != 0 && buffer == nullptr) {
        return false;
    }
    if (source != nullptr && !storeDecrypt(*source, buffer, position, length)) {
        return false;
    }
    if (target != nullptr && !storeEncrypt(*target, buffer, position, length)) {
        if (source != nullptr) {
            (void)storeEncrypt(*source, buffer, position, length);
        }
        return false;
    }
    return true;
}

} // namespace vx::crypto
