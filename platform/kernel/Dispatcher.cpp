/*
 * Lets threads wait for events and semaphores, singly or several at once, under one lock shared by
 * all of them. waitForAny() scans its objects, takes the first signalled one, and otherwise queues
 * a wait block on each and sleeps. set() and release() change the state and wake the queued
 * blocks, whose threads then scan again.
 */
#include "platform/kernel/Dispatcher.h"

#include <algorithm>
#include <mutex>

namespace vx::kernel {

namespace {
std::mutex g_dispatcherLock;
} // namespace

struct WaitBlock {
    std::condition_variable wake;
};

void DispatcherObject::wakeWaiters() {
    // Needs the dispatcher lock. Every waiter is woken, even for a single semaphore unit; those
    // that come too late go back to sleep.
    for (WaitBlock* block : m_waiters) {
        block->wake.notify_one();
    }
}

std::optional<std::size_t> waitForAny(std::initializer_list<DispatcherObject*> objects,
                                      std::optional<std::chrono::nanoseconds> timeout) {
    // Fixed once, so wake-ups that yield nothing do not lengthen the wait. A zero timeout makes it
    // a poll.
    auto deadline = std::chrono::steady_clock::now() + timeout.value_or(std::chrono::nanoseconds(0));
    std::unique_lock lock(g_dispatcherLock);
    WaitBlock block;
    bool registered = false;
    // The block lives on this stack frame, so it must leave every list before the function
    // returns.
    auto unregister = [&] {
        if (registered) {
            for (DispatcherObject* object : objects) {
                std::erase(object->m_waiters, &block);
            }
        }
    };
    // Takes the first signalled object, if any, and answers its index.
    auto takeSignalled = [&]() -> std::optional<std::size_t> {
        std::size_t index = 0;
        // List order decides: if both of two objects are signalled, the answer is 0 and the second
        // stays signalled.
        for (DispatcherObject* object : objects) {
            if (object->isSignalled()) {
                object->consume();
                unregister();
                return index;
            }
            ++index;
        }
        return std::nullopt;
    };
    for (;;) {
        if (auto taken = takeSignalled()) {
            return taken;
        }
        // The lock is held from the scan until the wait releases it, so no signal can slip in
        // between.
        if (!registered) {
            for (DispatcherObject* object : objects) {
                object->m_waiters.push_back(&block);
            }
            registered = true;
        }
        if (timeout) {
            if (block.wake.wait_until(lock, deadline) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline) {
                // A last look: an object signalled at the deadline still counts.
                auto taken = takeSignalled();
                unregister();
                return taken;
            }
        } else {
            block.wake.wait(lock);
        }
    }
}

KEvent::KEvent(EventType type, bool initialState) : m_type(type), m_state(initialState) {}

void KEvent::set() {
    std::lock_guard lock(g_dispatcherLock);
    m_state = true;
    wakeWaiters();
}

void KEvent::clear() {
    std::lock_guard lock(g_dispatcherLock);
    m_state = false;
}

bool KEvent::isSet() const {
    std::lock_guard lock(g_dispatcherLock);
    return m_state;
}

bool KEvent::wait(std::optional<std::chrono::nanoseconds> timeout) {
    return waitForAny({this}, timeout).has_value();
}

bool KEvent::isSignalled() const {
    return m_state;
}

void KEvent::consume() {
    // A synchronization event lets one waiter through per set(); the other type stays set until
    // clear().
    if (m_type == EventType::Synchronization) {
        m_state = false;
    }
}

KSemaphore::KSemaphore(std::int32_t count, std::int32_t limit) : m_count(count), m_limit(limit) {}

bool KSemaphore::release(std::int32_t adjustment) {
    std::lock_guard lock(g_dispatcherLock);
    // Subtracting from the limit avoids overflow in the sum. With count 3 and limit 5, releasing 2
    // works and releasing 3 changes nothing.
    if (adjustment <= 0 || m_count > m_limit - adjustment) {
        return false;
    }
    m_count += adjustment;
    wakeWaiters();
    return true;
}

bool KSemaphore::wait(std::optional<std::chrono::nanoseconds> timeout) {
    return waitForAny({this}, timeout).has_value();
}

std::int32_t KSemaphore::count() const {
    std::lock_guard lock(g_dispatcherLock);
    return m_count;
}

bool KSemaphore::isSignalled() const {
    return m_count > 0;
}

void KSemaphore::consume() {
    // Called only after isSignalled() under the same lock, so the count cannot drop below zero.
    --m_count;
}

} // namespace vx::kernel
