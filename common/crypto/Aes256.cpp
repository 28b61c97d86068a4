/*
 * Runs AES-256 in ECB and CBC over whole blocks through OpenSSL's EVP interface. Each object owns
 * four contexts, one for each mode and direction, and setKey or copyKeyFrom must load all four
 * before m_keyed becomes true. The data calls check m_keyed and the length before they touch a
 * context, then hand the buffers to update. The CBC calls also load the caller's iv first, so no
 * chaining state carries over from one call to the next.
 */
#include "common/crypto/Aes256.h"

#include <algorithm>
#include <climits>
#include <new>
#include <openssl/evp.h>

namespace vx::crypto {
namespace {

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using ContextPtr = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

// Throws instead of returning null, so the members of Contexts can be used without null checks.
ContextPtr newContext() {
    ContextPtr context(EVP_CIPHER_CTX_new());
    if (!context) {
        throw std::bad_alloc();
    }
    return context;
}

// Fetched once per process from the default provider; the EVP_aes_* shortcuts would fetch
// on every key setup.
const EVP_CIPHER* fetchedCipher(const char* name) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    return cipher;
}

const EVP_CIPHER* aesEcb() {
    // A failed fetch is kept as null as well; keyContext then refuses it and setKey returns false.
    static const EVP_CIPHER* cipher = fetchedCipher("AES-256-ECB");
    return cipher;
}

const EVP_CIPHER* aesCbc() {
    static const EVP_CIPHER* cipher = fetchedCipher("AES-256-CBC");
    return cipher;
}

// Padding is switched off so that whole blocks in give the same number of bytes out. With padding
// on, decryption would hold back the last block and the check on written in update would fail.
bool keyContext(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, const std::uint8_t* key, int encrypt) {
    return cipher != nullptr && EVP_CipherInit_ex2(context, cipher, key, nullptr, encrypt, nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(context, 0) == 1;
}

// Runs whole blocks through a keyed context; EVP counts in int, so long buffers go in pieces.
bool update(EVP_CIPHER_CTX* context, const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
    // 2^30 fits in an int and is a multiple of 16, so each piece ends on a block boundary and CBC
    // chaining runs on across pieces. A buffer of 2.5 GiB goes through as 1, 1 and 0.5 GiB.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    while (length != 0) {
        const std::size_t piece = std::min(length, kPiece);
        int written = 0;
        if (EVP_CipherUpdate(context, out, &written, in, static_cast<int>(piece)) != 1 ||
            static_cast<std::size_t>(written) != piece) {
            return false;
        }
        in += piece;
        out += piece;
        length -= piece;
    }
    return true;
}

} // namespace

// Defined here so that the header needs no OpenSSL types. Separate contexts let calls switch mode
// or direction without keying again.
struct Aes256::Contexts {
    ContextPtr ecbEncrypt = newContext();
    ContextPtr ecbDecrypt = newContext();
    ContextPtr cbcEncrypt = newContext();
    ContextPtr cbcDecrypt = newContext();
};

Aes256::Aes256() : m_contexts(std::make_unique<Contexts>()) {}

// EVP_CIPHER_CTX_free cleanses the key schedule.
Aes256::~Aes256() = default;

bool Aes256::setKey(const std::uint8_t* key, std::size_t length) {
    // Cleared before any check, so a refused or failed key change leaves the object without a key
    // instead of with some contexts on the old key and some on the new.
    m_keyed = false;
    if (key == nullptr || length != kKeySize) {
        return false;
    }
    m_keyed = keyContext(m_contexts->ecbEncrypt.get(), aesEcb(), key, 1) &&
              keyContext(m_contexts->ecbDecrypt.get(), aesEcb(), key, 0) &&
              keyContext(m_contexts->cbcEncrypt.get(), aesCbc(), key, 1) &&
              keyContext(m_contexts->cbcDecrypt.get(), aesCbc(), key, 0);
    return m_keyed;
}

bool Aes256::copyKeyFrom(const Aes256& other) {
    m_keyed = false;
    // An unkeyed source also costs this object its own key, since m_keyed is already false here.
    if (!other.m_keyed) {
        return false;
    }
    m_keyed = EVP_CIPHER_CTX_copy(m_contexts->ecbEncrypt.get(), other.m_contexts->ecbEncrypt.get()) == 1 &&
              EVP_CIPHER_CTX_copy(m_contexts->ecbDecrypt.get(), other.m_contexts->ecbDecrypt.get()) == 1 &&
              EVP_CIPHER_CTX_copy(m_contexts->cbcEncrypt.get(), other.m_contexts->cbcEncrypt.get()) == 1 &&
              EVP_CIPHER_CTX_copy(m_contexts->cbcDecrypt.get(), other.m_contexts->cbcDecrypt.get()) == 1;
    return m_keyed;
}

bool Aes256::encryptEcb(const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
    // A length of 0 succeeds on a keyed object and writes nothing; a length of 24 is refused
    // because 24 % 16 is 8.
    return m_keyed && length % kBlockSize == 0 && update(m_contexts->ecbEncrypt.get(), in, out, length);
}

bool Aes256::decryptEcb(const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
    return m_keyed && length % kBlockSize == 0 && update(m_contexts->ecbDecrypt.get(), in, out, length);
}

// The checks run before the iv is loaded. The -1 keeps the direction that keyContext set.
bool Aes256::encryptCbc(const std::uint8_t* iv, const std::uint8_t* in, std::uint8_t* out,
                        std::size_t length) {
    EVP_CIPHER_CTX* context = m_contexts->cbcEncrypt.get();
    // A null cipher and key keep the context's key and set only the chaining value.
    return m_keyed && iv != nullptr && length % kBlockSize == 0 &&
           EVP_CipherInit_ex2(context, nullptr, nullptr, iv, -1, nullptr) == 1 &&
           update(context, in, out, length);
}

// To decrypt a long buffer in several calls, pass the last ciphertext block of one part as the iv
// of the next. When working in place, save that block first, because the call overwrites it.
bool Aes256::decryptCbc(const std::uint8_t* iv, const std::uint8_t* in, std::uint8_t* out,
                        std::size_t length) {
    EVP_CIPHER_CTX* context = m_contexts->cbcDecrypt.get();
    return m_keyed && iv != nullptr && length % kBlockSize == 0 &&
           EVP_CipherInit_ex2(context, nullptr, nullptr, iv, -1, nullptr) == 1 &&
           update(context, in, out, length);
}

} // namespace vx::crypto
