/*
 * Holds the known-answer tables and runs the ciphers, the digest and the stored form against them.
 * runKnownAnswerTests walks the three tables; each check yields a text that is empty on success,
 * and record counts it in the row that resultFor finds by name. A mismatch is noted with the bytes
 * obtained and the bytes expected, and the run goes on to the next vector. The tables hold
 * hexadecimal text, which the cipher and stored-form checks decode just before use.
 */
#include "common/crypto/KnownAnswers.h"

#include "common/Hex.h"
#include "common/SecureBuffer.h"
#include "common/crypto/BlockCipher.h"
#include "common/crypto/Sha256.h"
#include "common/crypto/VolumeCrypto.h"

#include <array>
#include <cstring>

namespace vx::crypto {
namespace {

// Blowfish and CAST-256 are published with big-endian words; Vaultex reads every 4-byte
// word little-endian, so their plaintexts and ciphertexts (and CAST-256's key) appear here
// with each 4-byte word byte-reversed. Blowfish keys are used unchanged.
constexpr CipherVector kCipherVectors[] = {
    // FIPS-197 appendix C.3 (AES-256).
    {CIPHER_AES256, "FIPS-197 C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    // NIST SP 800-38A F.1.5, ECB-AES256, block 1.
    {CIPHER_AES256, "SP 800-38A F.1.5", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "6bc1bee22e409f96e93d7e117393172a", "f3eed1bdb5d2a03c064b5a7e3db181f8"},
    // Eric Young's Blowfish ECB vectors (Schneier's reference set): 0000000000000000 ->
    // 4EF997456198DD78, 0123456789ABCDEF/1111111111111111 -> 61F9C3802281B096,
    // FEDCBA9876543210/0123456789ABCDEF -> 0ACEAB0FC6A0A28D.
    {CIPHER_BLOWFISH256, "Blowfish ECB vector 1", "0000000000000000", "0000000000000000", "4597f94e78dd9861"},
    {CIPHER_BLOWFISH256, "Blowfish ECB vector 10", "0123456789abcdef", "1111111111111111",
     "80c3f96196b08122"},
    {CIPHER_BLOWFISH256, "Blowfish ECB vector 34", "fedcba9876543210", "67452301efcdab89",
     "0fabce0a8da2a0c6"},
    // The same reference set's variable-key-length vectors continue the key
    // F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677 with plaintext FEDCBA9876543210
    // (24 bytes -> 05044B62FA52D080); the 32- and 56-byte keys extend it (values computed
    // with two independent Blowfish implementations, big-endian FEBCF2B10A0B216C and
    // 6B1B9E9F5AED4377).
    {CIPHER_BLOWFISH256, "Blowfish set_key, 24-byte key", "f0e1d2c3b4a5968778695a4b3c2d1e0f0011223344556677",
     "98badcfe10325476", "624b040580d052fa"},
    {CIPHER_BLOWFISH256, "Blowfish, 32-byte key",
     "f0e1d2c3b4a5968778695a4b3c2d1e0f00112233445566778899aabbccddeeff", "98badcfe10325476",
     "b1f2bcfe6c210b0a"},
    {CIPHER_BLOWFISH448, "Blowfish, 56-byte key",
     "f0e1d2c3b4a5968778695a4b3c2d1e0f00112233445566778899aabbccddeeff"
     "0123456789abcdeffedcba98765432100011223344556677",
     "98badcfe10325476", "9f9e1b6b7743ed5a"},
    // Twofish paper (Schneier et al., 1998), ECB_TBL.TXT and the 256-bit example.
    {CIPHER_TWOFISH256, "Twofish ECB_TBL 256-bit I=1",
     "0000000000000000000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
     "57ff739d4dc92c1bd7fc01700cc8216f"},
    {CIPHER_TWOFISH256, "Twofish paper 256-bit example",
     "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "00000000000000000000000000000000",
     "37527be0052334b89f0cfccae87cfa20"},
    // RFC 2612 appendix B, 256-bit key 2342bb9efa38542cbed0ac83940ac2988d7c47ce264908461cc1b5137ae6b604,
    // ciphertext 4f6a2038286897b9c9870136553317fa.
    {CIPHER_CAST256, "RFC 2612 B, 256-bit key",
     "9ebb42232c5438fa83acd0be98c20a94ce477c8d4608492613b5c11c04b6e67a", "00000000000000000000000000000000",
     "38206a4fb9976828360187c9fa173355"},
};

constexpr DigestVector kSha256Vectors[] = {
    {"FIPS 180-2 B.1", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"FIPS 180-2 B.2", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"empty message", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
};

// Vaultex's own stored form; the AES-256 and Blowfish rows were reproduced independently
// (Python's hashlib for the derivation, the OpenSSL command line and its legacy Blowfish
// for the ciphers) when they were recorded.
constexpr StoredFormVector kStoredFormVectors[] = {
    {CIPHER_AES256, "correct horse", 0x1230,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "b243f5e2c56e4221acceef257aacf9b11e4917d937216cced15f9b0597e68bde"},
    {CIPHER_BLOWFISH256, "correct horse", 0x1230,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "4c3fdfaacc5a32089f9fe031f747f8614157699631a1b9934ca392f09f5649ee"},
    {CIPHER_BLOWFISH448, "correct horse", 0x1230,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "43c9786cc11895de667de6ed62d328fca4b9c23b101e1bc10cffdb6f0effc6c1"},
    {CIPHER_TWOFISH256, "correct horse", 0x1230,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "eb362d67f48598184eb6b10779579a507b562b912f4456124c0569e77a0a069a"},
    {CIPHER_CAST256, "correct horse", 0x1230,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "b4a4cdffe88d193a95d7a94441914ae29eecb1d4f938a8b3214dbd600bc01bb7"},
};

// Both Blowfish key sizes share one name so that their vectors add up in a single result row. The
// names returned for the four ciphers must equal those listed in runKnownAnswerTests; a different
// spelling would make resultFor append an extra row and leave the intended one at zero.
const char* cipherName(CipherId id) {
    switch (id) {
    case CIPHER_AES256:
        return "AES-256";
    case CIPHER_BLOWFISH256:
    case CIPHER_BLOWFISH448:
        return "Blowfish";
    case CIPHER_TWOFISH256:
        return "Twofish-256";
    case CIPHER_CAST256:
        return "CAST-256";
    default:
        return "none";
    }
}

// Encrypts and decrypts one vector between buffers and in place; returns an empty string
// when every direction matches.
std::string checkCipherVector(const CipherVector& vector) {
    const std::vector<std::uint8_t> key = fromHex(vector.key);
    const std::vector<std::uint8_t> plain = fromHex(vector.plaintext);
    const std::vector<std::uint8_t> expected = fromHex(vector.ciphertext);
    auto cipher = createCipher(vector.cipher);
    // The key goes in at the vector's own length, so CIPHER_BLOWFISH256 is exercised with 8- and
    // 24-byte keys as well as 32-byte ones.
    if (!cipher || !cipher->setKey(key.data(), key.size())) {
        return "cannot key the cipher";
    }
    std::vector<std::uint8_t> out(plain.size());
    if (!cipher->encrypt(plain.data(), out.data(), plain.size()) || out != expected) {
        return "encrypt gave " + toHex(out) + ", expected " + vector.ciphertext;
    }
    // On entry out still holds the ciphertext from the step above, so a decrypt that reported
    // success without writing anything would fail the comparison.
    if (!cipher->decrypt(expected.data(), out.data(), expected.size()) || out != plain) {
        return "decrypt gave " + toHex(out) + ", expected " + vector.plaintext;
    }
    // The order of this chain matters: the decrypt works on the ciphertext that the encrypt has
    // just left in out. Aliased buffers deserve their own pass because a cipher that swaps words
    // writes to its output before it runs the block transform, as CryptoppCipher::process does.
    out = plain;
    if (!cipher->encrypt(out.data(), out.data(), out.size()) || out != expected ||
        !cipher->decrypt(out.data(), out.data(), out.size()) || out != plain) {
        return "in-place encrypt or decrypt differs";
    }
    return {};
}

// Takes one vector through key derivation, an in-place write and the matching read, and returns an
// empty string when both directions agree. The write is compared with the pinned bytes first,
// since a round trip alone would also succeed if both directions had changed in the same way.
std::string checkStoredFormVector(const StoredFormVector& vector) {
    auto cipher = createCipher(vector.cipher);
    if (!cipher) {
        return "no cipher";
    }
    std::array<std::uint8_t, kKeyMaterialSize> material{};
    for (std::size_t i = 0; i < material.size(); ++i) {
        material[i] = static_cast<std::uint8_t>(i);
    }
    const SecureBuffer phrase = SecureBuffer::fromText(vector.passPhrase);
    // A text different from the pass phrase, so that a derivation which used the default instead
    // would show up as a mismatch in the stored bytes.
    const SecureBuffer unusedDefault = SecureBuffer::fromText("unused!!");
    // No setKey call appears in this function: this step has to leave the cipher keyed for the two
    // store calls below.
    DeriveVolumeKey(*cipher, &phrase, material, &unusedDefault);
    const std::vector<std::uint8_t> plain = fromHex(vector.plaintext);
    const std::vector<std::uint8_t> expected = fromHex(vector.stored);
    std::vector<std::uint8_t> buffer = plain;
    // The table's position 0x1230 has two nonzero low bytes, so under xorPositionMask's definition
    // the mask starts 0x30 ^ 0x12 = 0x22, then 0x31 ^ 0x12 = 0x23. Leaving either byte out of the
    // mask would give other values.
    if (!storeEncrypt(*cipher, buffer.data(), vector.position, buffer.size()) || buffer != expected) {
        return "stored " + toHex(buffer) + ", expected " + vector.stored;
    }
    // Reads back the bytes just written, so the position must be the same as for the write; the
    // mask depends on it.
    if (!storeDecrypt(*cipher, buffer.data(), vector.position, buffer.size()) || buffer != plain) {
        return "read back " + toHex(buffer) + ", expected " + vector.plaintext;
    }
    return {};
}

// Finds a row by name, or appends an empty one. The reference points into the vector and is
// invalid once the vector grows, so use it before the next call that may add a row;
// runKnownAnswerTests hands it straight to record.
KnownAnswerResult& resultFor(std::vector<KnownAnswerResult>& results, const std::string& name) {
    for (KnownAnswerResult& result : results) {
        if (result.name == name) {
            return result;
        }
    }
    results.push_back({name, 0, 0, {}});
    return results.back();
}

// An empty failure text is the success signal. Otherwise the source is put in front, giving a line
// such as "FIPS-197 C.3: cannot key the cipher".
void record(KnownAnswerResult& result, const char* source, const std::string& failure) {
    if (failure.empty()) {
        ++result.passed;
    } else {
        ++result.failed;
        result.failures.push_back(std::string(source) + ": " + failure);
    }
}

} // namespace

// This span and the two below view constant tables with static storage, so callers may keep them
// for the life of the program.
std::span<const CipherVector> cipherVectors() {
    return kCipherVectors;
}
std::span<const DigestVector> sha256Vectors() {
    return kSha256Vectors;
}
std::span<const StoredFormVector> storedFormVectors() {
    return kStoredFormVectors;
}

std::vector<std::uint8_t> fromHex(const char* hex) {
    const std::string_view text(hex);
    std::vector<std::uint8_t> bytes(text.size() / 2);
    // A false return drops the whole buffer, so callers never see a partly decoded value.
    if (!decodeHex(text, bytes)) {
        return {};
    }
    return bytes;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // High digit first, as in the tables: 0x8e gives '8' and then 'e'.
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::vector<KnownAnswerResult> runKnownAnswerTests() {
    std::vector<KnownAnswerResult> results;
    // Creating the rows up front fixes their order whatever order the tables are in, and an
    // algorithm without vectors would still appear, with zero counts.
    for (const char* name : {"AES-256", "Blowfish", "Twofish-256", "CAST-256", "SHA-256", "stored form"}) {
        results.push_back({name, 0, 0, {}});
    }
    for (const CipherVector& vector : kCipherVectors) {
        record(resultFor(results, cipherName(vector.cipher)), vector.source, checkCipherVector(vector));
    }
    for (const DigestVector& vector : kSha256Vectors) {
        const auto* text = reinterpret_cast<const std::uint8_t*>(vector.message);
        // strlen leaves out the terminating zero, so "abc" is hashed as 3 bytes and the empty
        // message as 0 bytes. A message with a zero byte inside could not be expressed in this
        // table.
        const Sha256Digest digest = sha256({text, std::strlen(vector.message)});
        const std::string got = toHex(digest);
        // The comparison is between texts, so digests in the table must be lower-case like toHex's
        // output.
        record(resultFor(results, "SHA-256"), vector.source,
               got == vector.digest ? std::string() : "digest " + got + ", expected " + vector.digest);
    }
    for (const StoredFormVector& vector : kStoredFormVectors) {
        // These vectors have no source field, so the cipher's name labels a failure; both Blowfish
        // key sizes read "Blowfish" and are told apart by the expected bytes.
        record(resultFor(results, "stored form"), cipherName(vector.cipher), checkStoredFormVector(vector));
    }
    return results;
}

} // namespace vx::crypto
