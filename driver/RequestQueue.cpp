/*
 * Decides which of a volume's requests may run now and which must wait, so that requests over the
 * same bytes keep their arrival order. A request enters through admit, which gives its caller a
 * lane or queues it and signals the semaphore; takeNext later hands out the queued ones. Both
 * record the byte range on the lane, and finish clears it and signals again if requests wait. One
 * spin lock guards the list, its count and the lane table, and cancelled requests are completed
 * after it is released.
 */
#include "driver/RequestQueue.h"

#include <algorithm>

namespace vx::driver {

RequestQueue::Range RequestQueue::rangeOf(const kernel::Request& request) {
    return {request.byteOffset(), request.byteOffset() + request.length()};
}

void RequestQueue::setLanes(unsigned lanes) {
    kernel::Irql irql = m_lock.acquire();
    m_lanes = std::clamp(lanes, 1u, kMaxLanes);
    m_lock.release(irql);
}

unsigned RequestQueue::lanes() {
    kernel::Irql irql = m_lock.acquire();
    unsigned lanes = m_lanes;
    m_lock.release(irql);
    return lanes;
}

// Looks at the whole table, not just the first m_lanes entries, so a lane still busy after
// setLanes lowered the count keeps blocking requests over its bytes. A free lane holds {0, 0},
// which overlaps nothing.
bool RequestQueue::overlapsInProgress(const Range& range) const {
    return std::any_of(m_inProgress.begin(), m_inProgress.end(),
                       [&](const Range& busy) { return overlap(busy, range); });
}

int RequestQueue::freeLane() const {
    for (unsigned lane = 0; lane < m_lanes; ++lane) {
        if (m_inProgress[lane].start == m_inProgress[lane].end) {
            return static_cast<int>(lane);
        }
    }
    return -1;
}

int RequestQueue::admit(kernel::Request& request) {
    const Range range = rangeOf(request);
    kernel::Irql irql = m_lock.acquire();
    m_savedIrql = irql;
    // One queued request is enough to send this one to the queue, even if their ranges are apart,
    // so new arrivals do not overtake those waiting. Test and claim share one lock hold, so two
    // threads cannot get the same lane.
    const int lane = m_held || !m_list.empty() || overlapsInProgress(range) ? -1 : freeLane();
    if (lane >= 0) {
        m_inProgress[static_cast<unsigned>(lane)] = range;
        m_lock.release(m_savedIrql);
        return lane;
    }
    queueLocked(request);
    m_lock.release(m_savedIrql);
    (void)m_semaphore.release(1);
    return -1;
}

void RequestQueue::queueLocked(kernel::Request& request) {
    request.markPending();
    request.setStatus(STATUS_PENDING);
    request.driverContext[0] = this;
    m_list.insertTail(request.listEntry());
    // Installed while the request is listed, so a cancel that takes the routine finds it.
    request.setCancelRoutine(cancelRoutine);
    ++m_count;
}

kernel::Request* RequestQueue::takeNext(unsigned& lane) {
    kernel::Irql irql = m_lock.acquire();
    m_savedIrql = irql;
    const int free = m_held ? -1 : freeLane();
    kernel::Request* taken = nullptr;
    // The first request that overlaps neither one in progress nor one queued before it.
    for (kernel::ListEntry* entry = m_list.next; free >= 0 && entry != &m_list; entry = entry->next) {
        // With 0-4096 in progress and 0-8192, 4096-8192 and 8192-12288 queued (ends excluded), the
        // first overlaps the one in progress, the second overlaps the first, and the third is
        // taken.
        const Range range = rangeOf(*kernel::Request::fromListEntry(entry));
        bool blocked = overlapsInProgress(range);
        for (kernel::ListEntry* earlier = m_list.next; !blocked && earlier != entry;
             earlier = earlier->next) {
            blocked = overlap(rangeOf(*kernel::Request::fromListEntry(earlier)), range);
        }
        if (!blocked) {
            entry->unlink();
            --m_count;
            taken = kernel::Request::fromListEntry(entry);
            lane = static_cast<unsigned>(free);
            m_inProgress[lane] = range;
            break;
        }
    }
    // Another worker may serve the next one beside this.
    const bool more = taken != nullptr && !m_list.empty() && freeLane() >= 0;
    m_lock.release(m_savedIrql);
    if (taken != nullptr) {
        // A cancel that already took the routine finds the request gone and does nothing.
        taken->setCancelRoutine(nullptr);
    }
    // finish signals once even when the range it clears held back several requests, so a
    // successful take passes the signal on while a request and a lane remain.
    if (more) {
        (void)m_semaphore.release(1);
    }
    return taken;
}

void RequestQueue::finish(unsigned lane) {
    kernel::Irql irql = m_lock.acquire();
    m_savedIrql = irql;
    m_inProgress[lane] = {};
    const bool waiting = !m_list.empty();
    m_lock.release(m_savedIrql);
    if (waiting) {
        (void)m_semaphore.release(1);
    }
}

void RequestQueue::hold(bool held) {
    kernel::Irql irql = m_lock.acquire();
    m_savedIrql = irql;
    m_held = held;
    const std::uint32_t waiting = m_count;
    m_lock.release(m_savedIrql);
    // Signals spent during the hold took nothing from the queue, so one is released for each
    // request still waiting.
    if (!held && waiting > 0) {
        (void)m_semaphore.release(static_cast<std::int32_t>(waiting));
    }
}

void RequestQueue::cancelAll() {
    kernel::ListEntry taken;
    kernel::Irql irql = m_lock.acquire();
    m_savedIrql = irql;
    // Moved to a local list so that the completions below run without the lock; a cancel routine
    // that searches m_list after this finds none of them.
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
        // Takes the first listed request that is marked cancelled, which need not be the one
        // passed in. When there is none, the request has already been unlinked elsewhere and
        // nothing is completed here.
        if (queued->isCancelled()) {
            entry->unlink();
            --queue->m_count;
            found = queued;
            break;
        }
    }
    // The requests that waited behind the cancelled one may go now.
    const bool waiting = found != nullptr && !queue->m_list.empty();
    queue->m_lock.release(irql);
    if (waiting) {
        (void)queue->m_semaphore.release(1);
    }
    if (found != nullptr) {
        found->setCancelRoutine(nullptr);
        found->setInformation(0);
        found->complete(STATUS_CANCELLED);
    }
}

} // namespace vx::driver
