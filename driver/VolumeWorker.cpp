#include "driver/VolumeWorker.h"

#include "common/crypto/VolumeCrypto.h"
#include "driver/VolumeDevice.h"
#include "platform/kernel/DebugPrint.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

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
        // The queue releases the semaphore whenever a request may have become servable and a
        // stop sets the event, so the workers need no time-out: an idle volume never wakes
        // them.
        auto woken = kernel::waitForAny({&m_volume.m_queue.semaphore(), &m_volume.m_stopEvent});
        if (woken == 1u) {
            break;
        }
        unsigned lane = 0;
        while (kernel::Request* request = m_volume.m_queue.takeNext(lane)) {
            (void)serve(*request, lane);
        }
    }
    m_volume.m_queue.cancelAll();
    if (m_volume.m_runningWorkers.fetch_sub(1) == 1) {
        m_volume.m_finishedEvent.set();
    }
}

NtStatus VolumeWorker::serve(kernel::Request& request, unsigned lane) {
    NtStatus status = STATUS_INVALID_PARAMETER;
    try {
        status = transfer(request, lane);
    } catch (...) {
        request.setInformation(0);
        status = STATUS_INVALID_PARAMETER;
    }
    // The lane is free before the completion, so that the caller's next request (over the
    // same range, as like as not) finds nothing in its way. Nothing of the volume is
    // touched after the completion.
    m_volume.m_queue.finish(lane);
    if (m_lostMedia) {
        m_lostMedia = false;
        m_volume.m_queue.cancelAll();
    }
    request.complete(status);
    return status;
}

NtStatus VolumeWorker::transfer(kernel::Request& request, unsigned lane) {
    request.setInformation(0);
    std::uint8_t* buffer = request.mapBuffer();
    if (buffer == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    auto generation = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(request.driverContext[1]));
    std::uint64_t offset = request.byteOffset();
    std::uint32_t length = request.length();
    bool ok = false;
    {
        std::shared_lock lock(m_volume.m_transferLock);
        if (m_volume.m_mediaLost) {
            // Queued after the queue was emptied by a media loss: as if it had been there.
            return STATUS_CANCELLED;
        }
        if (generation != m_volume.m_generation.load()) {
            // A request of an earlier mount never reaches the store mounted since.
            return STATUS_INVALID_PARAMETER;
        }
        m_cipher = m_volume.laneCipher(lane);
        m_scratch = &m_volume.m_lanes[lane].scratch;
        if (m_volume.m_cipher && m_cipher == nullptr) {
            return STATUS_INVALID_PARAMETER; // a lane this mount has no cipher for
        }
        ok = request.majorFunction() == kernel::MajorFunction::Read ? readTransfer(offset, length, buffer)
                                                                    : writeTransfer(offset, length, buffer);
    }
    if (!ok) {
        return STATUS_INVALID_PARAMETER;
    }
    request.setInformation(length);
    return STATUS_SUCCESS;
}

std::uint32_t VolumeWorker::pieceSize(std::uint32_t length, std::unique_lock<std::mutex>& pool) const {
    const std::uint32_t threads = m_volume.m_pool.threads() + 1; // the serving thread helps
    const std::uint32_t minimum = std::max<std::uint32_t>(m_volume.m_pool.minimumPiece(), 1);
    const std::uint32_t pieces = std::min(threads, length / minimum);
    if (threads < 2 || pieces < 2 || !pool.try_lock()) {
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
    crypto::BlockCipher* cipher = m_cipher;
    // One transfer at a time is cut into pieces for the pool; the others meanwhile cipher
    // alone on their lanes.
    std::unique_lock pool(m_volume.m_poolLock, std::defer_lock);
    const std::uint32_t piece = cipher != nullptr ? pieceSize(length, pool) : 0;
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
    CipherPool& helpers = m_volume.m_pool;
    helpers.begin(CipherPool::Direction::Decrypt, nullptr, buffer, offset, length, piece);
    store->readingPiecesOf(offset, length);
    bool stored = true;
    for (std::uint32_t i = 0; i < helpers.pieceCount() && stored; ++i) {
        const std::uint32_t at = helpers.pieceOffset(i);
        stored = store->read(offset + at, helpers.pieceLength(i), buffer + at);
        if (stored) {
            helpers.release(i + 1);
        }
    }
    const bool deciphered = helpers.finish(*cipher, stored);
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
    crypto::BlockCipher* cipher = m_cipher;
    if (cipher == nullptr) {
        return store->write(offset, length, buffer);
    }
    std::uint8_t* scratch = m_scratch->get(length);
    if (scratch == nullptr) {
        kernel::debugPrint("(!!!) ERROR: can not allocate %d\n", static_cast<int>(length));
        return false;
    }
    std::unique_lock pool(m_volume.m_poolLock, std::defer_lock);
    const std::uint32_t piece = pieceSize(length, pool);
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
    CipherPool& helpers = m_volume.m_pool;
    helpers.begin(CipherPool::Direction::Encrypt, buffer, scratch, offset, length, piece);
    helpers.release(helpers.pieceCount());
    store->writingPiecesOf(offset, length);
    bool enciphered = true;
    bool stored = true;
    for (std::uint32_t i = 0; i < helpers.pieceCount() && enciphered && stored; ++i) {
        enciphered = helpers.waitFor(i, *cipher);
        if (enciphered) {
            const std::uint32_t at = helpers.pieceOffset(i);
            stored = store->write(offset + at, helpers.pieceLength(i), scratch + at);
        }
    }
    (void)helpers.finish(*cipher, false);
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
