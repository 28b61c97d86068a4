#include "driver/VolumeWorker.h"

#include "common/crypto/VolumeCrypto.h"
#include "driver/VolumeDevice.h"
#include "platform/kernel/DebugPrint.h"

#include <algorithm>
#include <mutex>

namespace vx::driver {

namespace {

// Pieces start and end on a page, so that direct reads of the container stay aligned, and
// so on every cipher's block.
constexpr std::uint32_t kPieceAlignment = 4096;

std::uint32_t low32(const void* address) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

} // namespace

void VolumeWorker::run() {
    kernel::setCurrentThreadPriority(VolumeDevice::kWorkerPriority);
    for (;;) {
        // Every queued request releases the semaphore once and a stop sets the event, so the
        // worker needs no time-out: an idle volume never wakes it.
        auto woken = kernel::waitForAny({&m_volume.m_queue.semaphore(), &m_volume.m_stopEvent});
        if (woken == 1u) {
            break;
        }
        kernel::Request* request = m_volume.m_queue.removeHead();
        if (request != nullptr) {
            serve(*request);
        }
    }
    m_volume.m_queue.cancelAll();
    m_volume.m_finishedEvent.set();
}

void VolumeWorker::serve(kernel::Request& request) {
    NtStatus status = STATUS_INVALID_PARAMETER;
    try {
        request.setInformation(0);
        std::uint8_t* buffer = request.mapBuffer();
        if (buffer == nullptr) {
            request.complete(STATUS_INVALID_PARAMETER);
            return;
        }
        auto generation =
            static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(request.driverContext[1]));
        std::uint64_t offset = request.byteOffset();
        std::uint32_t length = request.length();
        bool ok = false;
        {
            std::lock_guard lock(m_volume.m_transferLock);
            if (m_volume.m_mediaLost) {
                // Queued after the queue was emptied by a media loss: as if it had been there.
                status = STATUS_CANCELLED;
            } else if (generation == m_volume.m_generation.load()) {
                // A request of an earlier mount never reaches the store mounted since.
                ok = request.majorFunction() == kernel::MajorFunction::Read
                         ? readTransfer(offset, length, buffer)
                         : writeTransfer(offset, length, buffer);
            }
        }
        if (m_lostMedia) {
            m_lostMedia = false;
            m_volume.m_queue.cancelAll();
        }
        if (ok) {
            request.setInformation(length);
            status = STATUS_SUCCESS;
        }
    } catch (...) {
        request.setInformation(0);
        status = STATUS_INVALID_PARAMETER;
    }
    request.complete(status);
}

std::uint32_t VolumeWorker::pieceSize(std::uint32_t length) const {
    const std::uint32_t threads = m_volume.m_pool.threads() + 1; // the worker helps
    const std::uint32_t minimum = std::max<std::uint32_t>(m_volume.m_pool.minimumPiece(), 1);
    const std::uint32_t pieces = std::min(threads, length / minimum);
    if (threads < 2 || pieces < 2) {
        return 0;
    }
    const std::uint32_t even = (length - 1) / pieces + 1;
    return (even + kPieceAlignment - 1) / kPieceAlignment * kPieceAlignment;
}

void VolumeWorker::storeFailed(const char* line) {
    kernel::debugPrint("%s", line);
    m_volume.markMediaLost();
    m_lostMedia = true;
}

bool VolumeWorker::readTransfer(std::uint64_t offset, std::uint32_t length, std::uint8_t* buffer) {
    BackingStore* store = m_volume.m_store.get();
    if (store == nullptr) {
        return false;
    }
    crypto::BlockCipher* cipher = m_volume.m_cipher.get();
    const std::uint32_t piece = cipher != nullptr ? pieceSize(length) : 0;
    if (piece == 0) {
        if (!store->read(offset, length, buffer)) {
            storeFailed("(!!!) ERROR yyy0\n");
            return false;
        }
        if (cipher != nullptr && !crypto::storeDecrypt(*cipher, buffer, offset, length)) {
            kernel::debugPrint("(!!!) ERROR xxx0: 0x%08X 0x%08X 0x%08X\n", low32(buffer), low32(buffer),
                               length);
            return false;
        }
        return true;
    }
    // Each piece is decrypted by the pool while the next is read from the store.
    CipherPool& pool = m_volume.m_pool;
    pool.begin(CipherPool::Direction::Decrypt, nullptr, buffer, offset, length, piece);
    store->readingPiecesOf(offset, length);
    bool stored = true;
    for (std::uint32_t i = 0; i < pool.pieceCount() && stored; ++i) {
        const std::uint32_t at = pool.pieceOffset(i);
        stored = store->read(offset + at, pool.pieceLength(i), buffer + at);
        if (stored) {
            pool.release(i + 1);
        }
    }
    const bool deciphered = pool.finish(*cipher, stored);
    if (!stored) {
        storeFailed("(!!!) ERROR yyy0\n");
        return false;
    }
    if (!deciphered) {
        kernel::debugPrint("(!!!) ERROR xxx0: 0x%08X 0x%08X 0x%08X\n", low32(buffer), low32(buffer), length);
        return false;
    }
    return true;
}

bool VolumeWorker::writeTransfer(std::uint64_t offset, std::uint32_t length, const std::uint8_t* buffer) {
    BackingStore* store = m_volume.m_store.get();
    if (store == nullptr) {
        return false;
    }
    crypto::BlockCipher* cipher = m_volume.m_cipher.get();
    if (cipher == nullptr) {
        return store->write(offset, length, buffer);
    }
    std::uint8_t* scratch = m_volume.m_scratch.get(length);
    if (scratch == nullptr) {
        kernel::debugPrint("(!!!) ERROR: can not allocate %d\n", static_cast<int>(length));
        return false;
    }
    const std::uint32_t piece = pieceSize(length);
    if (piece == 0) {
        if (!cipher->encrypt(buffer, scratch, length)) {
            kernel::debugPrint("(!!!) ERROR xxx1: 0x%08X 0x%08X 0x%08X\n", low32(buffer), low32(buffer),
                               length);
            return false;
        }
        crypto::ApplyPositionMask(scratch, offset, length);
        if (!store->write(offset, length, scratch)) {
            storeFailed("(!!!) ERROR yyy1\n");
            return false;
        }
        return true;
    }
    // Every piece is encrypted by the pool at once; each is stored, in order, as soon as it
    // is ready, while the later ones are still being encrypted.
    CipherPool& pool = m_volume.m_pool;
    pool.begin(CipherPool::Direction::Encrypt, buffer, scratch, offset, length, piece);
    pool.release(pool.pieceCount());
    store->writingPiecesOf(offset, length);
    bool enciphered = true;
    bool stored = true;
    for (std::uint32_t i = 0; i < pool.pieceCount() && enciphered && stored; ++i) {
        enciphered = pool.waitFor(i, *cipher);
        if (enciphered) {
            const std::uint32_t at = pool.pieceOffset(i);
            stored = store->write(offset + at, pool.pieceLength(i), scratch + at);
        }
    }
    (void)pool.finish(*cipher, false);
    if (!enciphered) {
        kernel::debugPrint("(!!!) ERROR xxx1: 0x%08X 0x%08X 0x%08X\n", low32(buffer), low32(buffer), length);
        return false;
    }
    if (!stored) {
        storeFailed("(!!!) ERROR yyy1\n");
        return false;
    }
    return true;
}

} // namespace vx::driver
