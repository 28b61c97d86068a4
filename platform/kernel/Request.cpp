#include "platform/kernel/Request.h"

#include <cstddef>

namespace vx::kernel {

namespace {
// The kernel's cancel lock: held from the moment cancel() takes a request's routine until
// that routine releases it, so that routine and flag are seen together.
std::mutex g_cancelLock;
} // namespace

void releaseCancelLock() {
    g_cancelLock.unlock();
}

void Request::complete(NtStatus status) {
    m_status = status;
    m_cancelRoutine.store(nullptr, std::memory_order_release);
    CompletionCallback callback = std::move(m_completion);
    m_completion = nullptr;
    if (callback) {
        // The callback may free the request: nothing of it is touched afterwards.
        callback(*this);
        return;
    }
    std::lock_guard lock(m_doneLock);
    m_done = true;
    m_doneSignal.notify_all();
}

bool Request::cancel() {
    g_cancelLock.lock();
    m_cancelled.store(true, std::memory_order_release);
    CancelRoutine routine = m_cancelRoutine.exchange(nullptr, std::memory_order_acq_rel);
    if (routine == nullptr) {
        g_cancelLock.unlock();
        return false;
    }
    routine(*this); // releases the cancel lock
    return true;
}

NtStatus Request::wait() {
    std::unique_lock lock(m_doneLock);
    m_doneSignal.wait(lock, [this] { return m_done; });
    return m_status;
}

bool Request::isCompleted() const {
    std::lock_guard lock(m_doneLock);
    return m_done;
}

} // namespace vx::kernel
