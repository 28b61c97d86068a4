#include "common/SecureBuffer.h"
#include "common/crypto/CipherFactories.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <gcrypt.h>
#include <new>

namespace vx::crypto::detail {
namespace {

constexpr std::size_t kBlock = 16;
// Worked through a piece at a time, so that the copy and the chaining pass run in the first
// level caches.
constexpr std::size_t kPiece = 16 * 1024;
// Below this, one ECB call costs less than setting up the chained form.
constexpr std::size_t kChainedFrom = 32 * kBlock;

// libgcrypt is made ready once per process, without its secure-memory pool: each handle
// wipes its key schedule when it is closed.
bool gcryptReady() {
    static const bool ready = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
            return false;
        }
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

// `length` is a multiple of the block; eight bytes at a time.
void xorInto(std::uint8_t* target, const std::uint8_t* source, std::size_t length) {
    for (std::size_t i = 0; i < length; i += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, target + i, 8);
        std::memcpy(&b, source + i, 8);
        a ^= b;
        std::memcpy(target + i, &a, 8);
    }
}

// Twofish with a 256-bit key, in ECB form, from libgcrypt. libgcrypt runs many blocks at
// once (AVX2) only in its chained modes, and those can give plain ECB exactly:
// - CBC decryption yields D(c[i]) ^ c[i-1], so XOR-ing each output block with the block of
//   ciphertext before it (zero before the first) leaves D(c[i]);
// - CFB decryption with the IV x[0] over x[1..n-1] yields x[i+1] ^ E(x[i]), so XOR-ing each
//   output block with the next input block leaves E(x[i]); the last block is one ECB call.
// Both read the input again after the call, so each piece is copied first: the operations
// work in place as well as between distinct buffers.
class TwofishCipher final : public BlockCipher {
public:
    TwofishCipher() : BlockCipher(CIPHER_TWOFISH256, 32) {}
    ~TwofishCipher() override {
        closeHandles();
        secureWipe(m_key.data(), m_key.size());
        secureWipe(m_piece.data(), m_piece.size());
    }

    [[nodiscard]] std::size_t blockSize() const override { return kBlock; }

    [[nodiscard]] bool setKey(const std::uint8_t* key, std::size_t length) override {
        m_keyed = false;
        if ((key == nullptr && length != 0) || !openHandles()) {
            return false;
        }
        // The first 32 bytes, zero-padded when shorter.
        m_key.fill(0);
        std::copy_n(key, std::min(length, m_key.size()), m_key.begin());
        for (gcry_cipher_hd_t handle : {m_ecb, m_cbc, m_cfb}) {
            if (gcry_cipher_setkey(handle, m_key.data(), m_key.size()) != 0) {
                secureWipe(m_key.data(), m_key.size());
                return false;
            }
        }
        m_keyed = true;
        return true;
    }

    [[nodiscard]] bool encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length) override {
        return inPieces(&TwofishCipher::encryptPiece, in, out, length);
    }

    [[nodiscard]] bool decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length) override {
        return inPieces(&TwofishCipher::decryptPiece, in, out, length);
    }

    [[nodiscard]] std::unique_ptr<BlockCipher> clone() const override {
        auto copy = std::unique_ptr<TwofishCipher>(new (std::nothrow) TwofishCipher());
        if (!copy || (m_keyed && !copy->setKey(m_key.data(), m_key.size()))) {
            return nullptr;
        }
        return copy;
    }

private:
    bool openHandles() {
        if (m_ecb != nullptr) {
            return true;
        }
        if (!gcryptReady() || gcry_cipher_open(&m_ecb, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_ECB, 0) != 0 ||
            gcry_cipher_open(&m_cbc, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CBC, 0) != 0 ||
            gcry_cipher_open(&m_cfb, GCRY_CIPHER_TWOFISH, GCRY_CIPHER_MODE_CFB, 0) != 0) {
            closeHandles();
            return false;
        }
        return true;
    }

    void closeHandles() {
        for (gcry_cipher_hd_t* handle : {&m_ecb, &m_cbc, &m_cfb}) {
            if (*handle != nullptr) {
                gcry_cipher_close(*handle);
                *handle = nullptr;
            }
        }
    }

    using PieceStep = bool (TwofishCipher::*)(const std::uint8_t*, std::uint8_t*, std::size_t);

    bool inPieces(PieceStep step, const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
        if (!m_keyed || length % kBlock != 0 || (length != 0 && (in == nullptr || out == nullptr))) {
            return false;
        }
        for (std::size_t done = 0; done < length; done += kPiece) {
            const std::size_t piece = std::min(kPiece, length - done);
            if (!(this->*step)(in + done, out + done, piece)) {
                return false;
            }
        }
        return true;
    }

    bool encryptPiece(const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
        if (length < kChainedFrom) {
            return gcry_cipher_encrypt(m_ecb, out, length, in, length) == 0;
        }
        std::uint8_t* x = m_piece.data();
        std::memcpy(x, in, length);
        const std::size_t chained = length - kBlock;
        if (gcry_cipher_setiv(m_cfb, x, kBlock) != 0 ||
            gcry_cipher_decrypt(m_cfb, out, chained, x + kBlock, chained) != 0 ||
            gcry_cipher_encrypt(m_ecb, out + chained, kBlock, x + chained, kBlock) != 0) {
            return false;
        }
        xorInto(out, x + kBlock, chained);
        return true;
    }

    bool decryptPiece(const std::uint8_t* in, std::uint8_t* out, std::size_t length) {
        if (length < kChainedFrom) {
            return gcry_cipher_decrypt(m_ecb, out, length, in, length) == 0;
        }
        std::uint8_t* c = m_piece.data();
        std::memcpy(c, in, length);
        static constexpr std::array<std::uint8_t, kBlock> kZero{};
        if (gcry_cipher_setiv(m_cbc, kZero.data(), kBlock) != 0 ||
            gcry_cipher_decrypt(m_cbc, out, length, c, length) != 0) {
            return false;
        }
        xorInto(out + kBlock, c, length - kBlock);
        return true;
    }

    gcry_cipher_hd_t m_ecb = nullptr;
    gcry_cipher_hd_t m_cbc = nullptr;
    gcry_cipher_hd_t m_cfb = nullptr;
    std::array<std::uint8_t, 32> m_key{}; // kept for clone(); libgcrypt handles cannot be copied
    std::array<std::uint8_t, kPiece> m_piece{};
    bool m_keyed = false;
};

} // namespace

std::unique_ptr<BlockCipher> makeTwofishCipher() {
    return std::make_unique<TwofishCipher>();
}

} // namespace vx::crypto::detail
