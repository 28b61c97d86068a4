#pragma once

#include "common/crypto/BlockCipher.h"
#include "driver/CipherPool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vx::driver {

// The keys one control session set for a cipher change (CTL_SET_RECRYPT_KEYS), with the
// pools that recrypt its buffers on several cores: each buffer is unmasked and decrypted in
// place under the source cipher, then encrypted and masked under the target cipher, each
// step cut into pieces shared by the requesting thread and its side's pool. The stored form
// is byte for byte what crypto::recryptBuffer makes on one thread.
//
// Held by shared_ptr: the control device hands a copy to each recrypt and ciphers without
// its control lock, so a CTL_CLEAR_RECRYPT_KEYS, a new CTL_SET_RECRYPT_KEYS or the end of
// the session only drops the device's reference; the pools stop and the ciphers are wiped
// when the last recrypt using them has returned. Recrypts of one set run one at a time.
class RecryptKeySet {
public:
    // Either cipher may be null (no cipher: that step is skipped). `cipherThreads` counts
    // the requesting thread, so each side's pool gets one thread fewer; 1 ciphers alone.
    RecryptKeySet(std::unique_ptr<crypto::BlockCipher> source, std::unique_ptr<crypto::BlockCipher> target,
                  unsigned cipherThreads);
    RecryptKeySet(const RecryptKeySet&) = delete;
    RecryptKeySet& operator=(const RecryptKeySet&) = delete;
    ~RecryptKeySet();

    // Recrypts `length` bytes at volume position `position` in place. false, with the
    // buffer unchanged, for a length that is no multiple of either cipher's block.
    [[nodiscard]] bool recrypt(std::uint8_t* buffer, std::size_t length, std::uint64_t position);
    // The same with the pieces given: `piece` bytes (a multiple of 4096) for both steps, 0
    // for one thread. recrypt() chooses them from the pools' size and the ciphers' speed.
    [[nodiscard]] bool recryptInPieces(std::uint8_t* buffer, std::size_t length, std::uint64_t position,
                                       std::uint32_t sourcePiece, std::uint32_t targetPiece);

    // Threads in each side's pool (0 when that side has no cipher or no pool).
    [[nodiscard]] unsigned sourceThreads() const { return m_sourcePool.threads(); }
    [[nodiscard]] unsigned targetThreads() const { return m_targetPool.threads(); }

private:
    static bool runPooled(CipherPool& pool, crypto::BlockCipher& own, CipherPool::Direction direction,
                          std::uint8_t* buffer, std::uint32_t length, std::uint64_t position,
                          std::uint32_t piece);

    std::mutex m_lock; // one recrypt at a time: each cipher object serves one thread
    std::unique_ptr<crypto::BlockCipher> m_source;
    std::unique_ptr<crypto::BlockCipher> m_target;
    CipherPool m_sourcePool;
    CipherPool m_targetPool;
};

} // namespace vx::driver
