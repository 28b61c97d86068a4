#include "driver/VolumeWorker.h"

#include <chrono>
#include <mutex>

#include "common/crypto/VolumeCrypto.h"
#include "driver/VolumeDevice.h"
#include "platform/kernel/DebugPrint.h"

namespace vx::driver {

namespace {

constexpr std::chrono::milliseconds kWakeUp{500};

std::uint32_t low32(const void* address) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

} // namespace

void VolumeWorker::run() {
    kernel::setCurrentThreadPriority(VolumeDevice::kWorkerPriority);
    for (;;) {
        auto woken = kernel::waitForAny({&m_volume.m_queue.semaphore(), &m_volume.m_stopEvent}, kWakeUp);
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
        auto generation = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(request.driverContext[1]));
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

bool VolumeWorker::readTransfer(std::uint64_t offset, std::uint32_t length, std::uint8_t* buffer) {
    BackingStore* store = m_volume.m_store.get();
    if (store == nullptr) {
        return false;
    }
    if (!store->read(offset, length, buffer)) {
        kernel::debugPrint("(!!!) ERROR yyy0\n");
        m_volume.markMediaLost();
        m_lostMedia = true;
        return false;
    }
    if (crypto::BlockCipher* cipher = m_volume.m_cipher.get()) {
        if (!crypto::storeDecrypt(*cipher, buffer, offset, length)) {
            kernel::debugPrint("(!!!) ERROR xxx0: 0x%08X 0x%08X 0x%08X\n", low32(buffer), low32(buffer), length);
            return false;
        }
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
    if (!cipher->encrypt(buffer, scratch, length)) {
        kernel::debugPrint("(!!!) ERROR xxx1: 0x%08X 0x%08X 0x%08X\n", low32(buffer), low32(buffer), length);
        return false;
    }
    crypto::ApplyPositionMask(scratch, offset, length);
    if (!store->write(offset, length, scratch)) {
        kernel::debugPrint("(!!!) ERROR yyy1\n");
        m_volume.markMediaLost();
        m_lostMedia = true;
        return false;
    }
    return true;
}

} // namespace vx::driver
