#pragma once

#include "common/SecureBuffer.h"
#include "common/crypto/BlockCipher.h"
#include "common/crypto/ByteKernels.h"

#include <algorithm>
#include <array>
#include <cryptopp/cryptlib.h>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

// Shared by the Crypto++ ciphers only; nothing outside common/crypto includes this header.
namespace vx::crypto::detail {

enum class KeyRule {
    Exact,         // the given bytes as they are (Blowfish, 4 to 56 bytes)
    Pad32,         // the first 32 bytes, zero-padded when shorter
    Pad32WordSwap, // as Pad32, then every 32-bit word byte-reversed (CAST-256)
};

// One Crypto++ block cipher in ECB mode. Crypto++ reads Blowfish and CAST-256 words
// big-endian while Vaultex stores them little-endian: with `kSwapData` every 32-bit word is
// reversed on the way in and out, a 4 KiB piece at a time so that the swaps run in the first
// level cache. Crypto++ keeps its key schedules in SecBlocks, which wipe themselves.
template <typename Algorithm, bool kSwapData, KeyRule kKeyRule>
class CryptoppCipher final : public BlockCipher {
public:
    CryptoppCipher(CipherId id, std::uint32_t keyLength) : BlockCipher(id, keyLength) {}

    [[nodiscard]] std::size_t blockSize() const override { return Algorithm::BLOCKSIZE; }

    [[nodiscard]] bool setKey(const std::uint8_t* key, std::size_t length) override {
        m_keyed = false;
        if (key == nullptr && length != 0) {
            return false;
        }
        try {
            if constexpr (kKeyRule == KeyRule::Exact) {
                if (length < Algorithm::MIN_KEYLENGTH || length > Algorithm::MAX_KEYLENGTH) {
                    return false;
                }
                m_encryption.SetKey(key, length);
                m_decryption.SetKey(key, length);
            } else {
                std::array<std::uint8_t, 32> padded{};
                std::copy_n(key, std::min(length, padded.size()), padded.begin());
                if constexpr (kKeyRule == KeyRule::Pad32WordSwap) {
                    byteSwap32(padded.data(), padded.data(), padded.size());
                }
                m_encryption.SetKey(padded.data(), padded.size());
                m_decryption.SetKey(padded.data(), padded.size());
                secureWipe(padded.data(), padded.size());
            }
        } catch (const CryptoPP::Exception&) {
            return false;
        }
        m_keyed = true;
        return true;
    }

    [[nodiscard]] bool encrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length) override {
        return process(m_encryption, in, out, length);
    }

    [[nodiscard]] bool decrypt(const std::uint8_t* in, std::uint8_t* out, std::size_t length) override {
        return process(m_decryption, in, out, length);
    }

    [[nodiscard]] std::unique_ptr<BlockCipher> clone() const override {
        try {
            return std::unique_ptr<BlockCipher>(new CryptoppCipher(*this));
        } catch (const std::exception&) {
            return nullptr;
        }
    }

private:
    // The key schedules are SecBlocks, copied in full (and wiped by each copy in its turn).
    CryptoppCipher(const CryptoppCipher& other)
        : BlockCipher(other.cipherId(), other.keyLength()), m_encryption(other.m_encryption),
          m_decryption(other.m_decryption), m_keyed(other.m_keyed) {}

    static constexpr std::size_t kPiece = 4096;

    bool process(const CryptoPP::BlockTransformation& transform, const std::uint8_t* in, std::uint8_t* out,
                 std::size_t length) const {
        if (!m_keyed || length % Algorithm::BLOCKSIZE != 0 ||
            (length != 0 && (in == nullptr || out == nullptr))) {
            return false;
        }
        if constexpr (!kSwapData) {
            transform.AdvancedProcessBlocks(in, nullptr, out, length, 0);
        } else {
            for (std::size_t done = 0; done < length; done += kPiece) {
                const std::size_t piece = std::min(kPiece, length - done);
                byteSwap32(in + done, out + done, piece);
                transform.AdvancedProcessBlocks(out + done, nullptr, out + done, piece, 0);
                byteSwap32(out + done, out + done, piece);
            }
        }
        return true;
    }

    typename Algorithm::Encryption m_encryption;
    typename Algorithm::Decryption m_decryption;
    bool m_keyed = false;
};

} // namespace vx::crypto::detail
