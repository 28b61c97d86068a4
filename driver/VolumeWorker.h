#pragma once

#include "common/NtStatus.h"
#include "platform/kernel/Request.h"

#include <cstdint>
#include <mutex>

namespace vx::crypto {
class BlockCipher;
}

namespace vx::driver {

class ScratchBuffer;
class VolumeDevice;

// Serves a volume's reads and writes: one of the volume's worker threads (run), which takes
// the queued requests as they may go, or the thread that brings a request the volume can
// serve at once (serve). Either moves the data between the caller's buffer and the backing
// store on one of the volume's lanes, decrypting reads in place and encrypting writes
// through the lane's scratch buffer with the lane's copy of the cipher. A large transfer on
// an encrypted volume is cut into pieces that the volume's cipher pool ciphers in parallel
// while the serving thread moves the other pieces to or from the store.
class VolumeWorker {
public:
    explicit VolumeWorker(VolumeDevice& volume) : m_volume(volume) {}
    void run();
    // Serves the request on `lane` (given by the queue), frees the lane and completes the
    // request; answers its status.
    NtStatus serve(kernel::Request& request, unsigned lane);

private:
    NtStatus transfer(kernel::Request& request, unsigned lane);
    // Both run with the volume's transfer lock held (shared), on m_cipher and m_scratch.
    bool readTransfer(std::uint64_t offset, std::uint32_t length, std::uint8_t* buffer);
    bool writeTransfer(std::uint64_t offset, std::uint32_t length, const std::uint8_t* buffer);
    // The piece size that spreads a transfer over the volume's cipher threads, with `pool`
    // (the volume's pool lock) taken; 0 when the serving thread ciphers it alone: no pool,
    // too little data to share, or another transfer using the pool.
    [[nodiscard]] std::uint32_t pieceSize(std::uint32_t length, std::unique_lock<std::mutex>& pool) const;
    void storeFailed(const char* line);

    VolumeDevice& m_volume;
    crypto::BlockCipher* m_cipher = nullptr; // the lane's copy; nullptr without a cipher
    ScratchBuffer* m_scratch = nullptr;      // the lane's
    bool m_lostMedia = false;                // set by a transfer that marked media lost
};

} // namespace vx::driver
