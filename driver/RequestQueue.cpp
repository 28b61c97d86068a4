#include "driver/RequestQueue.h"

namespace vx::driver {

void RequestQueue::insertTail(kernel::Request& request) {
    request.markPending();
    request.setStatus(STATUS_PENDING);
    request.driverContext[0] = this;
    kernel::Irql irql = m_lock.acquire();
    m_list.insertTail(request.listEntry());
    // Installed while the request is listed, so a cancel that takes the routine finds it.
    request.setCancelRoutine(cancelRoutine);
    ++m_count;
    m_savedIrql = irql;
    m_lock.release(m_savedIrql);
    (void)m_semaphore.release(1);
}

kernel::Request* RequestQueue::removeHead() {
    kernel::Irql irql = m_lock.acquire();
    m_savedIrql = irql;
    if (m_list.empty()) {
        m_lock.release(m_savedIrql);
        return nullptr;
    }
    kernel::ListEntry* entry = m_list.next;
    entry->unlink();
    --m_count;
    m_lock.release(m_savedIrql);
    kernel::Request* request = kernel::Request::fromListEntry(entry);
    // A cancel that already took the routine finds the request gone and does nothing.
    request->setCancelRoutine(nullptr);
    return request;
}

void RequestQueue::cancelAll() {
    kernel::ListEntry taken;
    kernel::Irql irql = m_lock.acquire();
    m_savedIrql = irql;
    while (!m_list.empty()) {
        kernel::ListEntry* entry = m_list.next;
        entry->unlink();
        taken.insertTail(*entry);
    }
    m_count = 0;
    m_lock.release(m_savedIrql);
    while (!taken.empty()) {
        kernel::ListEntry* entry = taken.next;
        entry->unlink();
        kernel::Request* request = kernel::Request::fromListEntry(entry);
        request->setCancelRoutine(nullptr);
        request->setInformation(0);
        request->complete(STATUS_CANCELLED);
    }
}

std::uint32_t RequestQueue::count() {
    kernel::Irql irql = m_lock.acquire();
    std::uint32_t count = m_count;
    m_lock.release(irql);
    return count;
}

void RequestQueue::cancelRoutine(kernel::Request& request) {
    kernel::releaseCancelLock();
    auto* queue = static_cast<RequestQueue*>(request.driverContext[0]);
    kernel::Request* found = nullptr;
    kernel::Irql irql = queue->m_lock.acquire();
    for (kernel::ListEntry* entry = queue->m_list.next; entry != &queue->m_list; entry = entry->next) {
        kernel::Request* queued = kernel::Request::fromListEntry(entry);
        if (queued->isCancelled()) {
            entry->unlink();
            --queue->m_count;
            found = queued;
            break;
        }
    }
    queue->m_lock.release(irql);
    if (found != nullptr) {
        found->setCancelRoutine(nullptr);
        found->setInformation(0);
        found->complete(STATUS_CANCELLED);
    }
}

} // namespace vx::driver
