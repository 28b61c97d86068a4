#include "driver/RecryptKeySet.h"

#include "common/crypto/VolumeCrypto.h"

#include <algorithm>
#include <array>
#include <limits>

namespace vx::driver {

namespace {

constexpr std::uint32_t kPieceAlignment = 4096;

// Whether `cipher` ciphers at all (a key setup that failed leaves it refusing). Only a
// cipher that does gets a pool: the single-threaded path then keeps its promise that a
// refused recrypt leaves the buffer as it was, which pieces failing one by one could not.
bool ciphers(const crypto::BlockCipher& cipher) {
    auto copy = cipher.clone();
    if (!copy) {
        return false;
    }
    std::array<std::uint8_t, 64> block{};
    const std::size_t size = copy->blockSize();
    return size != 0 && size <= block.size() && copy->encrypt(block.data(), block.data(), size);
}

void startPool(CipherPool& pool, const crypto::BlockCipher* cipher, unsigned cipherThreads) {
    if (cipher != nullptr && cipherThreads > 1 && ciphers(*cipher)) {
        // Without its pool the side is ciphered by the requesting thread alone.
        (void)pool.start(*cipher, cipherThreads - 1);
    }
}

// As a volume's worker cuts a transfer: one piece per thread, none smaller than what the
// cipher does in the time a hand-off costs; 0 when one thread does better alone.
std::uint32_t pieceFor(const CipherPool& pool, std::size_t length) {
    if (pool.threads() == 0 || length > std::numeric_limits<std::uint32_t>::max()) {
        return 0;
    }
    const auto bytes = static_cast<std::uint32_t>(length);
    const std::uint32_t threads = pool.threads() + 1;
    const std::uint32_t minimum = std::max<std::uint32_t>(pool.minimumPiece(), 1);
    const std::uint32_t pieces = std::min(threads, bytes / minimum);
    if (pieces < 2) {
        return 0;
    }
    const std::uint32_t even = (bytes - 1) / pieces + 1;
    return (even + kPieceAlignment - 1) / kPieceAlignment * kPieceAlignment;
}

} // namespace

RecryptKeySet::RecryptKeySet(std::unique_ptr<crypto::BlockCipher> source,
                             std::unique_ptr<crypto::BlockCipher> target, unsigned cipherThreads)
    : m_source(std::move(source)), m_target(std::move(target)) {
    startPool(m_sourcePool, m_source.get(), cipherThreads);
    startPool(m_targetPool, m_target.get(), cipherThreads);
}

RecryptKeySet::~RecryptKeySet() {
    // The pools' copies are wiped as their threads end; the two ciphers by their own
    // destructors after this.
    m_sourcePool.stop();
    m_targetPool.stop();
}

bool RecryptKeySet::recrypt(std::uint8_t* buffer, std::size_t length, std::uint64_t position) {
    return recryptInPieces(buffer, length, position, pieceFor(m_sourcePool, length),
                           pieceFor(m_targetPool, length));
}

bool RecryptKeySet::runPooled(CipherPool& pool, crypto::BlockCipher& own, CipherPool::Direction direction,
                              std::uint8_t* buffer, std::uint32_t length, std::uint64_t position,
                              std::uint32_t piece) {
    pool.begin(direction, buffer, buffer, position, length, piece);
    pool.release(pool.pieceCount());
    return pool.finish(own, true);
}

bool RecryptKeySet::recryptInPieces(std::uint8_t* buffer, std::size_t length, std::uint64_t position,
                                    std::uint32_t sourcePiece, std::uint32_t targetPiece) {
    std::lock_guard lock(m_lock);
    const bool pooled = length <= std::numeric_limits<std::uint32_t>::max();
    const bool sourcePooled =
        pooled && sourcePiece != 0 && m_sourcePool.threads() != 0 && sourcePiece % kPieceAlignment == 0;
    const bool targetPooled =
        pooled && targetPiece != 0 && m_targetPool.threads() != 0 && targetPiece % kPieceAlignment == 0;
    if (!sourcePooled && !targetPooled) {
        return crypto::recryptBuffer(buffer, length, position, m_source.get(), m_target.get());
    }
    // The same checks, in the same order, as the single-threaded recrypt: nothing changes
    // unless both steps can take the whole length.
    if ((m_source && length % m_source->blockSize() != 0) ||
        (m_target && length % m_target->blockSize() != 0)) {
        return false;
    }
    if (length != 0 && buffer == nullptr) {
        return false;
    }
    const auto bytes = static_cast<std::uint32_t>(length);
    if (m_source) {
        const bool ok = sourcePooled ? runPooled(m_sourcePool, *m_source, CipherPool::Direction::Decrypt,
                                                 buffer, bytes, position, sourcePiece)
                                     : crypto::storeDecrypt(*m_source, buffer, position, length);
        if (!ok) {
            return false;
        }
    }
    if (m_target) {
        const bool ok = targetPooled ? runPooled(m_targetPool, *m_target, CipherPool::Direction::Encrypt,
                                                 buffer, bytes, position, targetPiece)
                                     : crypto::storeEncrypt(*m_target, buffer, position, length);
        if (!ok) {
            if (m_source) {
                (void)crypto::storeEncrypt(*m_source, buffer, position, length);
            }
            return false;
        }
    }
    return true;
}

} // namespace vx::driver
