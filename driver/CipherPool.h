#pragma once

#include "common/crypto/BlockCipher.h"
#include "platform/kernel/SystemThread.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vx::driver {

// The threads that help the thread serving a volume's request run the cipher over one large
// transfer.
//
// One transfer of a volume at a time uses the pool (the volume's pool lock), and completes
// only when all of it is done. Inside it the serving thread cuts the data into pieces (a
// batch); the pool's threads and the serving thread itself take the pieces in order and
// cipher them in parallel, each thread with its
// own keyed copy of the volume's cipher (a cipher object is only ever used by one thread at
// a time). Pieces are handed out as they become ready, so that a read can decrypt one piece
// while the next is still coming from the store, and a write can store one piece while the
// next are still being encrypted.
//
// Started at mount, stopped at unmount, both with the volume's transfer lock held alone;
// every batch holds it shared, so a batch never meets a stop. A session's re-encryption keys (RecryptKeySet)
// have one pool per side, started before the set is shared and stopped after its last user. Between batches
// the threads sleep on a condition variable with no time-out: an idle volume costs no CPU.
class CipherPool {
public:
    enum class Direction { Encrypt, Decrypt };
    // A batch has at most this many pieces; larger transfers get larger pieces.
    static constexpr std::uint32_t kMaxPieces = 64;

    CipherPool() = default;
    CipherPool(const CipherPool&) = delete;
    CipherPool& operator=(const CipherPool&) = delete;
    ~CipherPool() { stop(); }

    // Starts `threads` helpers, each with a copy of `cipher`. false, with nothing running,
    // when a copy or a thread cannot be had: the serving thread then ciphers alone.
    [[nodiscard]] bool start(const crypto::BlockCipher& cipher, unsigned threads);
    // Ends the threads and wipes their ciphers. No batch may be open.
    void stop();
    [[nodiscard]] unsigned threads() const { return static_cast<unsigned>(m_threads.size()); }
    // The smallest piece worth handing to another thread: what this cipher does in about
    // the time a hand-off costs (measured at start). A fast cipher (AES with the
    // processor's instructions) gets large pieces, a slow one (Twofish) small ones.
    [[nodiscard]] std::uint32_t minimumPiece() const { return m_minimumPiece; }

    // Opens a batch over `length` bytes at volume position `position`, cut into pieces of
    // `pieceSize` bytes (a multiple of the cipher's block; the last piece may be shorter).
    // Encrypt: each piece of `in` is encrypted into `out` and masked (the stored form).
    // Decrypt: each piece of `out` is unmasked and decrypted in place (`in` is not used).
    // No piece is ciphered before it is released.
    void begin(Direction direction, const std::uint8_t* in, std::uint8_t* out, std::uint64_t position,
               std::uint32_t length, std::uint32_t pieceSize);
    [[nodiscard]] std::uint32_t pieceCount() const { return m_pieceCount; }
    [[nodiscard]] std::uint32_t pieceOffset(std::uint32_t piece) const { return piece * m_pieceSize; }
    [[nodiscard]] std::uint32_t pieceLength(std::uint32_t piece) const;
    // Pieces [0, count) may now be ciphered.
    void release(std::uint32_t count);
    // Waits until `piece` (released) is done, meanwhile ciphering released pieces that no
    // thread has taken yet with `own` (the serving thread's cipher). true when the piece
    // succeeded.
    [[nodiscard]] bool waitFor(std::uint32_t piece, crypto::BlockCipher& own);
    // Closes the batch. With `complete`, every released piece is ciphered first (the
    // serving thread helping with `own`); without, the pieces no thread has taken are
    // dropped. Waits for the pieces being ciphered in any case, so the buffers are free when
    // it returns. true when every piece ciphered succeeded.
    [[nodiscard]] bool finish(crypto::BlockCipher& own, bool complete);

private:
    bool runPiece(crypto::BlockCipher& cipher, std::uint32_t piece) const;
    void helperLoop(crypto::BlockCipher& cipher);
    // With m_lock held: takes the next released piece and ciphers it with `cipher`, the
    // lock released meanwhile. false when there was none.
    bool runNext(std::unique_lock<std::mutex>& lock, crypto::BlockCipher& cipher);

    std::mutex m_lock;
    std::condition_variable m_work;     // a piece was released, or stop
    std::condition_variable m_progress; // a piece is done
    bool m_stopping = false;

    // The open batch, guarded by m_lock (the buffers are only read under it; each piece's
    // bytes belong to the one thread that took it until it is marked done).
    bool m_open = false;
    Direction m_direction = Direction::Encrypt;
    const std::uint8_t* m_in = nullptr;
    std::uint8_t* m_out = nullptr;
    std::uint64_t m_position = 0;
    std::uint32_t m_length = 0;
    std::uint32_t m_pieceSize = 0;
    std::uint32_t m_pieceCount = 0;
    std::uint32_t m_released = 0; // pieces that may be taken
    std::uint32_t m_taken = 0;    // pieces taken by a thread (the next to take)
    std::uint32_t m_done = 0;     // pieces finished
    bool m_failed = false;
    enum class PieceState : std::uint8_t { Waiting, Succeeded, Failed };
    std::array<PieceState, kMaxPieces> m_state{};

    std::uint32_t m_minimumPiece = 0;
    std::vector<std::unique_ptr<crypto::BlockCipher>> m_ciphers; // one per thread
    std::vector<kernel::SystemThread> m_threads;
};

} // namespace vx::driver
