#pragma once

#include "common/CipherId.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Published known-answer vectors for every cipher and digest Vaultex uses, in the byte
// order Vaultex stores (see docs/crypto.md). The unit tests and vaultex-selftest both run
// these same tables.
namespace vx::crypto {

struct CipherVector {
    CipherId cipher;
    const char* source;
    const char* key;       // hexadecimal
    const char* plaintext; // hexadecimal
    const char* ciphertext;
};

struct DigestVector {
    const char* source;
    const char* message; // text
    const char* digest;  // hexadecimal
};

// The stored form of a fixed write, pinned so that a change to any step (derivation, cipher
// byte order, mask) shows up: DeriveVolumeKey(pass phrase, key material 00 01 .. 37), then
// storeEncrypt of `plaintext` at `position`.
struct StoredFormVector {
    CipherId cipher;
    const char* passPhrase;
    std::uint64_t position;
    const char* plaintext; // hexadecimal
    const char* stored;    // hexadecimal
};

[[nodiscard]] std::span<const CipherVector> cipherVectors();
[[nodiscard]] std::span<const DigestVector> sha256Vectors();
[[nodiscard]] std::span<const StoredFormVector> storedFormVectors();

// Lower-case hexadecimal <-> bytes; fromHex ignores nothing and returns an empty vector on
// malformed input.
[[nodiscard]] std::vector<std::uint8_t> fromHex(const char* hex);
[[nodiscard]] std::string toHex(std::span<const std::uint8_t> bytes);

struct KnownAnswerResult {
    std::string name; // "AES-256", "Blowfish", ..., "SHA-256", "stored form"
    int passed = 0;
    int failed = 0;
    std::vector<std::string> failures; // one line per failed vector
};

// Runs every table (both directions, in place and between buffers) and groups the results
// by algorithm, in a fixed order.
[[nodiscard]] std::vector<KnownAnswerResult> runKnownAnswerTests();

} // namespace vx::crypto
