#pragma once

#include "platform/kernel/Request.h"

#include <cstdint>

namespace vx::driver {

class VolumeDevice;

// The thread body that serves one volume's queue: it takes the requests one by one and
// moves their data between the caller's buffer and the backing store, decrypting reads in
// place and encrypting writes through the volume's scratch buffer. A large transfer on an
// encrypted volume is cut into pieces that the volume's cipher pool ciphers in parallel
// while the worker moves the other pieces to or from the store.
class VolumeWorker {
public:
    explicit VolumeWorker(VolumeDevice& volume) : m_volume(volume) {}
    void run();

private:
    void serve(kernel::Request& request);
    // Both run with the volume's transfer lock held.
    bool readTransfer(std::uint64_t offset, std::uint32_t length, std::uint8_t* buffer);
    bool writeTransfer(std::uint64_t offset, std::uint32_t length, const std::uint8_t* buffer);
    // The piece size that spreads a transfer over the volume's cipher threads; 0 when the
    // worker ciphers it faster alone (no pool, or too little data to share).
    [[nodiscard]] std::uint32_t pieceSize(std::uint32_t length) const;
    void storeFailed(const char* line);

    VolumeDevice& m_volume;
    bool m_lostMedia = false; // set by a transfer that marked media lost
};

} // namespace vx::driver
