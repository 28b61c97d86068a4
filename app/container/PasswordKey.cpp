/*
 * Stretches a password into an AES-256 key and an IV, and encrypts or decrypts buffers in place
 * without changing their length. derive picks the salt for the purpose, runs PBKDF2 and hands the
 * output to fromKey, which builds the object. After that nothing in the object changes, so encrypt
 * and decrypt start from the same stored IV on every call and one object can serve many buffers.
 * checksum32 stands apart and needs no key.
 */
#include "app/container/PasswordKey.h"

#include "common/crypto/Sha256.h"

#include <cstring>
#include <span>
#include <zlib.h>

namespace vx::engine {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kKeyBytes = 32;

void xorInto(std::uint8_t* dst, const std::uint8_t* src, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        dst[i] ^= src[i];
    }
}

} // namespace

// The salt text is an input of the key derivation, so editing one makes data stored under that
// purpose undecryptable. Different texts give the same password unrelated keys for different
// purposes.
std::string_view PasswordKey::saltFor(KeyPurpose purpose) {
    switch (purpose) {
    case KeyPurpose::HeaderSlot:
        return "Vaultex header slot key v1";
    case KeyPurpose::HeaderBackup:
        return "Vaultex header backup key v1";
    case KeyPurpose::TextMessage:
        return "Vaultex text message key v1";
    }
    return "Vaultex header slot key v1";
}

PasswordKey::PasswordKey(std::unique_ptr<crypto::Aes256> aes, SecureBuffer iv)
    : m_aes(std::move(aes)), m_iv(std::move(iv)) {}

std::unique_ptr<PasswordKey> PasswordKey::derive(std::string_view password, KeyPurpose purpose,
                                                 std::uint32_t iterations) {
    const std::string_view salt = saltFor(purpose);
    // One PBKDF2 run yields 48 bytes: 0..31 become the AES key and 32..47 the IV. Changing this
    // split changes the result for every password.
    SecureBuffer material(kKeyBytes + kBlock);
    if (!crypto::pbkdf2Sha256({reinterpret_cast<const std::uint8_t*>(password.data()), password.size()},
                              {reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()}, iterations,
                              material.span())) {
        return nullptr;
    }
    return fromKey(std::span<const std::uint8_t, kKeyBytes>(material.data(), kKeyBytes),
                   std::span<const std::uint8_t, kBlock>(material.data() + kKeyBytes, kBlock));
}

// Returns null when AES refuses the key, as derive does when the stretching fails, so callers must
// check the pointer before use.
std::unique_ptr<PasswordKey> PasswordKey::fromKey(std::span<const std::uint8_t, 32> key,
                                                  std::span<const std::uint8_t, 16> iv) {
    auto aes = std::make_unique<crypto::Aes256>();
    if (!aes->setKey(key.data(), key.size())) {
        return nullptr;
    }
    return std::unique_ptr<PasswordKey>(new PasswordKey(std::move(aes), SecureBuffer(iv.data(), iv.size())));
}

void PasswordKey::encryptBlock(std::uint8_t* block) const {
    (void)m_aes->encryptBlock(block, block);
}

void PasswordKey::decryptBlock(std::uint8_t* block) const {
    (void)m_aes->decryptBlock(block, block);
}

// Returns false, with the data untouched, for a length that is not a multiple of 8. The length
// selects one of three forms, and decrypt must select the same one, so a buffer has to be
// decrypted at the length it was encrypted with.
bool PasswordKey::encrypt(std::uint8_t* data, std::size_t length) const {
    if (length % 8 != 0) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    if (length == 8) {
        // One 64-bit CFB segment.
        std::uint8_t stream[kBlock];
        std::memcpy(stream, m_iv.data(), kBlock);
        encryptBlock(stream);
        xorInto(data, stream, 8);
        secureWipe(stream, sizeof stream);
        return true;
    }
    // A single whole block has no predecessor to steal from, so it is plain CBC with the IV as the
    // chain value.
    if (length == kBlock) {
        xorInto(data, m_iv.data(), kBlock);
        encryptBlock(data);
        return true;
    }
    // From here length is at least 24, so there are at least two blocks. For a header slot of 88
    // bytes, blocks is 6 and tail is 88 - 80 = 8; for 32 bytes they are 2 and 16.
    const std::size_t blocks = (length + kBlock - 1) / kBlock;
    const std::size_t tail = length - (blocks - 1) * kBlock; // 8 or 16
    // Plain CBC over every whole block but the last, then the last block zero-padded; the
    // ciphertext-stealing step swaps the last two results and cuts the earlier one to `tail`.
    const std::uint8_t* chain = m_iv.data();
    for (std::size_t i = 0; i + 1 < blocks; ++i) {
        std::uint8_t* block = data + i * kBlock;
        xorInto(block, chain, kBlock);
        encryptBlock(block);
        chain = block;
    }
    // The zeros behind the tail are what let decrypt recover the cut bytes: XORed with the chain,
    // they leave those chain bytes unchanged.
    std::uint8_t last[kBlock] = {};
    std::memcpy(last, data + (blocks - 1) * kBlock, tail);
    xorInto(last, chain, kBlock);
    encryptBlock(last);
    std::uint8_t* previous = data + (blocks - 2) * kBlock;
    std::uint8_t stolen[kBlock];
    // The first tail bytes of the earlier block must be saved before the full last block
    // overwrites them. With 88 bytes, the last block lands at 64..79 and the 8 saved bytes at
    // 80..87.
    std::memcpy(stolen, previous, tail);
    std::memcpy(previous, last, kBlock);
    std::memcpy(data + (blocks - 1) * kBlock, stolen, tail);
    secureWipe(last, sizeof last);
    secureWipe(stolen, sizeof stolen);
    return true;
}

bool PasswordKey::decrypt(std::uint8_t* data, std::size_t length) const {
    if (length % 8 != 0) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    if (length == 8) {
        return encrypt(data, length); // a CFB segment is its own inverse
    }
    if (length == kBlock) {
        decryptBlock(data);
        xorInto(data, m_iv.data(), kBlock);
        return true;
    }
    const std::size_t blocks = (length + kBlock - 1) / kBlock;
    const std::size_t tail = length - (blocks - 1) * kBlock;
    // Undo the swap first: position blocks-2 holds C(n), the end holds the first `tail`
    // bytes of C(n-1). D(C(n)) = C(n-1) xor (P(n) || zeros) gives both C(n-1)'s missing bytes
    // and P(n).
    std::uint8_t* previous = data + (blocks - 2) * kBlock;
    std::uint8_t* end = data + (blocks - 1) * kBlock;
    std::uint8_t z[kBlock];
    std::memcpy(z, previous, kBlock);
    decryptBlock(z);
    // Rebuilds the whole C(n-1): its first tail bytes come from the end of the buffer, the others
    // from z, where the padding was zero. At 88 bytes that is 8 from each.
    std::uint8_t cPrev[kBlock];
    std::memcpy(cPrev, end, tail);
    std::memcpy(cPrev + tail, z + tail, kBlock - tail);
    for (std::size_t i = 0; i < tail; ++i) {
        end[i] = static_cast<std::uint8_t>(z[i] ^ cPrev[i]);
    }
    std::memcpy(previous, cPrev, kBlock);
    // Now blocks 0 .. n-2 are plain CBC ciphertext; decrypt from the back so that each block
    // still sees its predecessor's ciphertext.
    for (std::size_t i = blocks - 1; i-- > 0;) {
        // For 88 bytes i runs from 4 down to 0; the short last block is already plaintext by then.
        std::uint8_t* block = data + i * kBlock;
        decryptBlock(block);
        xorInto(block, i == 0 ? m_iv.data() : block - kBlock, kBlock);
    }
    secureWipe(z, sizeof z);
    secureWipe(cPrev, sizeof cPrev);
    return true;
}

// The first crc32 call only fetches zlib's start value, so a length of 0 returns 0.
std::uint32_t checksum32(const std::uint8_t* data, std::size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        // zlib takes the length as uInt, which can be narrower than size_t, so longer data goes
        // through in pieces of at most 1 GiB with the running value carried along.
        const auto chunk = static_cast<uInt>(length > 0x40000000u ? 0x40000000u : length);
        crc = crc32(crc, data, chunk);
        data += chunk;
        length -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace vx::engine
