#pragma once

#include "platform/kernel/Dispatcher.h"
#include "platform/kernel/Request.h"
#include "platform/kernel/SpinLock.h"

#include <array>
#include <cstdint>

namespace vx::driver {

// A volume's FIFO of read and write requests, and the requests in progress.
//
// A volume serves up to lanes() requests at once, each on a lane of its own (the lane's
// cipher copy and scratch buffer). Requests whose byte ranges overlap are served one after
// another in arrival order: a request is taken only when it overlaps neither a request in
// progress nor one queued before it. A request that finds nothing queued, nothing in
// progress over its range and a free lane is served at once by the thread that brings it
// (admit); any other waits in the queue for a worker. A queued request is pending,
// cancellable, and carries a back-reference to its queue in driverContext[0].
class RequestQueue {
public:
    static constexpr unsigned kMaxLanes = 64;

    RequestQueue() = default;
    RequestQueue(const RequestQueue&) = delete;
    RequestQueue& operator=(const RequestQueue&) = delete;

    void prepare() { m_open = true; }
    [[nodiscard]] bool isOpen() const { return m_open; }
    // How many requests may be in progress at once (1 to kMaxLanes). A lane beyond the count
    // that is still busy is freed when its request ends, and not given out again.
    void setLanes(unsigned lanes);
    [[nodiscard]] unsigned lanes();

    // A lane for the request when it may be served at once by the calling thread (which
    // then calls finish), or -1 when it was queued: marked pending (status STATUS_PENDING),
    // put at the tail with the cancel routine installed, and the semaphore released once.
    [[nodiscard]] int admit(kernel::Request& request);
    // The oldest queued request that may be served now, no longer cancellable, with its lane;
    // nullptr when there is none (empty queue, every lane busy, every request waiting for an
    // overlapping one, or requests held).
    [[nodiscard]] kernel::Request* takeNext(unsigned& lane);
    // The request on `lane` is done: the lane is free, and the requests it held back may go.
    void finish(unsigned lane);
    // Completes every queued request with STATUS_CANCELLED, information 0.
    void cancelAll();

    // While held, no request is admitted or taken: every read and write waits in the queue,
    // in order (tests line requests up with it).
    void hold(bool held);

    [[nodiscard]] kernel::KSemaphore& semaphore() { return m_semaphore; }
    [[nodiscard]] std::uint32_t count();

    // Installed in every queued request; run by Request::cancel().
    static void cancelRoutine(kernel::Request& request);

private:
    struct Range {
        std::uint64_t start = 0;
        std::uint64_t end = 0; // one past the last byte; start == end: the lane is free
    };
    static Range rangeOf(const kernel::Request& request);
    static bool overlap(const Range& a, const Range& b) { return a.start < b.end && b.start < a.end; }
    // With m_lock held.
    [[nodiscard]] bool overlapsInProgress(const Range& range) const;
    [[nodiscard]] int freeLane() const;
    void queueLocked(kernel::Request& request);

    kernel::ListEntry m_list; // guarded by m_lock
    kernel::SpinLock m_lock;  // held only for list and lane changes; nothing is called under it
    bool m_open = false;
    kernel::KSemaphore m_semaphore{0, 0x7FFFFFFF};
    kernel::Irql m_savedIrql = 0;                // of the lock holder
    std::uint32_t m_count = 0;                   // guarded by m_lock
    unsigned m_lanes = 1;                        // guarded by m_lock
    bool m_held = false;                         // guarded by m_lock
    std::array<Range, kMaxLanes> m_inProgress{}; // guarded by m_lock
};

} // namespace vx::driver
