#include "driver/CipherPool.h"

#include "common/crypto/VolumeCrypto.h"
#include "driver/VolumeDevice.h"

#include <algorithm>
#include <chrono>

namespace vx::driver {

namespace {

// What handing a piece to another thread costs on the machines measured: its wake-up (40 to
// 120 microseconds on a virtual machine whose idle processors wake slowly), and the piece's
// bytes crossing to another processor's cache and back. A piece should keep its thread busy
// longer than that, or the worker is faster alone. Taken at the high end: AES with the
// processor's instructions then keeps a transfer of up to 1 MiB (the most a volume file
// request carries) on the worker, which made its buffered reads a third faster (as fast
// as a volume without cipher) and slowed nothing; the slow ciphers (Twofish, Blowfish,
// CAST-256) still go out in as many pieces as there are threads (docs/driver-daemon.md).
constexpr std::chrono::microseconds kHandOffCost{150};
constexpr std::uint32_t kProbeBytes = 64 * 1024;
constexpr std::uint32_t kPieceFloor = 32 * 1024;
constexpr std::uint32_t kPieceAlignment = 4096;

// The bytes `cipher` stores in kHandOffCost, measured on a copy (best of three runs).
std::uint32_t piecePerHandOff(crypto::BlockCipher& cipher) {
    std::vector<std::uint8_t> probe(kProbeBytes, 0xA5);
    auto best = std::chrono::steady_clock::duration::max();
    for (int run = 0; run < 3; ++run) {
        auto start = std::chrono::steady_clock::now();
        if (!crypto::storeEncrypt(cipher, probe.data(), 0, probe.size())) {
            return kPieceFloor;
        }
        best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    const double perByte = std::chrono::duration<double>(best).count() / kProbeBytes;
    const double bytes = std::chrono::duration<double>(kHandOffCost).count() / std::max(perByte, 1e-12);
    const double capped = std::min(bytes, 256.0 * 1024 * 1024);
    const auto piece = static_cast<std::uint32_t>(capped) / kPieceAlignment * kPieceAlignment;
    return std::max(piece, kPieceFloor);
}

} // namespace

bool CipherPool::start(const crypto::BlockCipher& cipher, unsigned threads) {
    stop();
    {
        std::lock_guard lock(m_lock);
        m_stopping = false;
    }
    for (unsigned i = 0; i < threads; ++i) {
        m_ciphers.push_back(cipher.clone());
        if (!m_ciphers.back()) {
            stop();
            return false;
        }
    }
    m_minimumPiece = piecePerHandOff(*m_ciphers.front());
    m_threads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        crypto::BlockCipher& own = *m_ciphers[i];
        kernel::SystemThread thread;
        if (!ntSuccess(thread.start([this, &own] { helperLoop(own); }))) {
            stop();
            return false;
        }
        m_threads.push_back(std::move(thread));
    }
    return true;
}

void CipherPool::stop() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_work.notify_all();
    for (auto& thread : m_threads) {
        thread.join();
    }
    m_threads.clear();
    m_ciphers.clear();
}

void CipherPool::begin(Direction direction, const std::uint8_t* in, std::uint8_t* out, std::uint64_t position,
                       std::uint32_t length, std::uint32_t pieceSize) {
    std::lock_guard lock(m_lock);
    m_open = true;
    m_direction = direction;
    m_in = in;
    m_out = out;
    m_position = position;
    m_length = length;
    m_pieceSize = std::max<std::uint32_t>(pieceSize, 1);
    m_pieceCount = length == 0 ? 0 : (length - 1) / m_pieceSize + 1;
    if (m_pieceCount > kMaxPieces) {
        // Still a multiple of the given size, and so of the cipher's block.
        std::uint32_t factor = (m_pieceCount - 1) / kMaxPieces + 1;
        m_pieceSize *= factor;
        m_pieceCount = (length - 1) / m_pieceSize + 1;
    }
    m_released = 0;
    m_taken = 0;
    m_done = 0;
    m_failed = false;
    m_state.fill(PieceState::Waiting);
}

std::uint32_t CipherPool::pieceLength(std::uint32_t piece) const {
    std::uint32_t offset = pieceOffset(piece);
    return std::min(m_pieceSize, m_length - offset);
}

void CipherPool::release(std::uint32_t count) {
    std::uint32_t added = 0;
    {
        std::lock_guard lock(m_lock);
        count = std::min(count, m_pieceCount);
        if (count > m_released) {
            added = count - m_released;
            m_released = count;
        }
    }
    for (std::uint32_t i = 0; i < added && i < m_threads.size(); ++i) {
        m_work.notify_one();
    }
}

bool CipherPool::runPiece(crypto::BlockCipher& cipher, std::uint32_t piece) const {
    std::uint32_t offset = pieceOffset(piece);
    std::uint32_t length = pieceLength(piece);
    std::uint64_t position = m_position + offset;
    if (m_direction == Direction::Decrypt) {
        return crypto::storeDecrypt(cipher, m_out + offset, position, length);
    }
    if (!cipher.encrypt(m_in + offset, m_out + offset, length)) {
        return false;
    }
    crypto::ApplyPositionMask(m_out + offset, position, length);
    return true;
}

bool CipherPool::runNext(std::unique_lock<std::mutex>& lock, crypto::BlockCipher& cipher) {
    if (!m_open || m_taken >= m_released) {
        return false;
    }
    std::uint32_t piece = m_taken++;
    lock.unlock();
    bool ok = false;
    try {
        ok = runPiece(cipher, piece);
    } catch (...) {
        ok = false;
    }
    lock.lock();
    m_state[piece] = ok ? PieceState::Succeeded : PieceState::Failed;
    m_failed = m_failed || !ok;
    ++m_done;
    m_progress.notify_all();
    return true;
}

void CipherPool::helperLoop(crypto::BlockCipher& cipher) {
    kernel::setCurrentThreadPriority(VolumeDevice::kWorkerPriority);
    std::unique_lock lock(m_lock);
    for (;;) {
        m_work.wait(lock, [this] { return m_stopping || (m_open && m_taken < m_released); });
        if (m_stopping) {
            return;
        }
        (void)runNext(lock, cipher);
    }
}

bool CipherPool::waitFor(std::uint32_t piece, crypto::BlockCipher& own) {
    std::unique_lock lock(m_lock);
    if (!m_open || piece >= m_released) {
        return false;
    }
    while (m_state[piece] == PieceState::Waiting) {
        if (!runNext(lock, own)) {
            m_progress.wait(lock);
        }
    }
    return m_state[piece] == PieceState::Succeeded;
}

bool CipherPool::finish(crypto::BlockCipher& own, bool complete) {
    std::unique_lock lock(m_lock);
    if (!m_open) {
        return true;
    }
    if (complete) {
        while (runNext(lock, own)) {
        }
    } else {
        m_released = m_taken;
    }
    m_progress.wait(lock, [this] { return m_done == m_taken; });
    m_open = false;
    m_in = nullptr;
    m_out = nullptr;
    return !m_failed && m_done == m_pieceCount;
}

} // namespace vx::driver
