/*
 * Produces AES-256-CTR output through OpenSSL's EVP interface. Both constructors key one EVP
 * context and fill then draws from it. The context carries the counter and the position within a
 * block from call to call, so successive fills continue one stream whatever sizes they ask for.
 */
#include "common/crypto/KeyStream.h"

#include "common/crypto/Random.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <stdexcept>

namespace vx::crypto {

// EVP_CIPHER_CTX_free accepts null, so a Context that was never given a cipher context can still
// be destroyed.
struct KeyStream::Context {
    EVP_CIPHER_CTX* ctx = nullptr;
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

namespace {

void keyContext(EVP_CIPHER_CTX*& ctx, const std::uint8_t* key, const std::uint8_t* counter) {
    // Stored through the reference before the check: if the throw leaves a constructor, the
    // finished m_context member still frees it.
    ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr || EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key, counter) != 1) {
        throw std::runtime_error("AES-256-CTR is not available");
    }
}

} // namespace

KeyStream::KeyStream() : m_context(std::make_unique<Context>()) {
    std::uint8_t seed[48];
    randomBytes(seed);
    keyContext(m_context->ctx, seed, seed + 32);
    OPENSSL_cleanse(seed, sizeof seed);
}

KeyStream::KeyStream(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 16> counter)
    : m_context(std::make_unique<Context>()) {
    keyContext(m_context->ctx, key.data(), counter.data());
}

KeyStream::~KeyStream() = default;

void KeyStream::fill(std::span<std::uint8_t> out) {
    // Counter mode: the key stream is the encryption of zeros.
    std::memset(out.data(), 0, out.size());
    std::size_t done = 0;
    while (done < out.size()) {
        // EVP_EncryptUpdate takes an int length, so larger requests go in several steps.
        const int step = static_cast<int>(std::min<std::size_t>(out.size() - done, INT_MAX / 2));
        int produced = 0;
        if (EVP_EncryptUpdate(m_context->ctx, out.data() + done, &produced, out.data() + done, step) != 1 ||
            produced != step) {
            throw std::runtime_error("AES-256-CTR failed");
        }
        done += static_cast<std::size_t>(step);
    }
}

} // namespace vx::crypto
