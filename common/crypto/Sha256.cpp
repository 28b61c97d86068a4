/*
 * Computes SHA-256, HMAC-SHA-256 and PBKDF2 through OpenSSL's EVP interface. One digest
 * description, fetched once per process, serves the one-shot hash, the incremental hasher and the
 * key derivation, while HMAC names its digest by string. Failed hash and HMAC calls surface as
 * std::bad_alloc; key derivation returns false for arguments out of range or a failed derivation.
 * The hasher's context is initialised in its constructor and again in finish(), so update() may
 * follow either.
 */
#include "common/crypto/Sha256.h"

#include <climits>
#include <new>
#include <openssl/evp.h>

namespace vx::crypto {
namespace {

const EVP_MD* sha256Md() {
    // A local static is initialised once even when threads race here. A failed fetch is kept as
    // well, so each later call throws without trying again.
    static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (md == nullptr) {
        throw std::bad_alloc();
    }
    return md;
}

// OpenSSL rejects null pointers even for empty inputs.
const std::uint8_t* nonNull(std::span<const std::uint8_t> data) {
    static const std::uint8_t kEmpty = 0;
    return data.data() != nullptr ? data.data() : &kEmpty;
}

} // namespace

// SHA-256 in the default provider only fails when memory runs out.
Sha256Digest sha256(std::span<const std::uint8_t> data) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(nonNull(data), data.size(), digest.data(), &length, sha256Md(), nullptr) != 1 ||
        length != digest.size()) {
        throw std::bad_alloc();
    }
    return digest;
}

struct Sha256Hasher::Context {
    // The allocation may give null, which the Sha256Hasher constructor checks; EVP_MD_CTX_free
    // accepts null.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(context); }
    Context() = default;
    // A copy would free the same EVP context twice.
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

Sha256Hasher::Sha256Hasher() : m_context(std::make_unique<Context>()) {
    if (m_context->context == nullptr || EVP_DigestInit_ex2(m_context->context, sha256Md(), nullptr) != 1) {
        throw std::bad_alloc();
    }
}

// Defined here, where Context is complete, because unique_ptr needs the full type to delete it.
Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(std::span<const std::uint8_t> data) {
    // An empty span may carry a null pointer, so it never reaches the library.
    if (!data.empty() && EVP_DigestUpdate(m_context->context, data.data(), data.size()) != 1) {
        throw std::bad_alloc();
    }
}

Sha256Digest Sha256Hasher::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    // A finalised context takes no more data until it is initialised again. If that second step
    // fails, the digest is lost to the exception.
    if (EVP_DigestFinal_ex(m_context->context, digest.data(), &length) != 1 ||
        EVP_DigestInit_ex2(m_context->context, sha256Md(), nullptr) != 1) {
        throw std::bad_alloc();
    }
    return digest;
}

Sha256Digest hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data) {
    Sha256Digest mac{};
    std::size_t length = 0;
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, nonNull(key), key.size(), nonNull(data),
                  data.size(), mac.data(), mac.size(), &length) == nullptr ||
        length != mac.size()) {
        throw std::bad_alloc();
    }
    return mac;
}

bool pbkdf2Sha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                  std::uint32_t iterations, std::span<std::uint8_t> out) {
    // OpenSSL takes these values as int, so the limits keep the casts below from changing them.
    if (iterations == 0 || iterations > INT_MAX || password.size() > INT_MAX || salt.size() > INT_MAX ||
        out.size() > INT_MAX) {
        return false;
    }
    if (out.empty()) {
        return true;
    }
    return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(nonNull(password)),
                             static_cast<int>(password.size()), nonNull(salt), static_cast<int>(salt.size()),
                             static_cast<int>(iterations), sha256Md(), static_cast<int>(out.size()),
                             out.data()) == 1;
}

} // namespace vx::crypto
