#pragma once

#include <cstdint>

#include "platform/kernel/Dispatcher.h"
#include "platform/kernel/Request.h"
#include "platform/kernel/SpinLock.h"

namespace vx::driver {

// A volume's FIFO of read and write requests waiting for its worker. Any thread inserts;
// only the worker removes. A queued request is pending, cancellable, and carries a
// back-reference to its queue in driverContext[0].
class RequestQueue {
public:
    RequestQueue() = default;
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    void prepare() { m_open = true; }
    [[nodiscard]] bool isOpen() const { return m_open; }

    // Marks the request pending (status STATUS_PENDING), queues it, installs the cancel
    // routine and releases the semaphore once.
    void insertTail(kernel::Request& request);
    // The oldest request, no longer cancellable; nullptr when the queue is empty.
    [[nodiscard]] kernel::Request* removeHead();
    // Completes every queued request with STATUS_CANCELLED, information 0.
    void cancelAll();

    [[nodiscard]] kernel::KSemaphore& semaphore() { return m_semaphore; }
    [[nodiscard]] std::uint32_t count();

    // Installed in every queued request; run by Request::cancel().
    static void cancelRoutine(kernel::Request& request);

private:
    kernel::ListEntry m_list;     // guarded by m_lock
    kernel::SpinLock m_lock;      // held only for list changes; nothing is called under it
    bool m_open = false;
    kernel::KSemaphore m_semaphore{0, 0x7FFFFFFF};
    kernel::Irql m_savedIrql = 0; // of the lock holder
    std::uint32_t m_count = 0;    // guarded by m_lock
};

} // namespace vx::driver
