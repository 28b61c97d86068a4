/*
 * Hands jobs from the calling thread to one worker thread through a single slot, guarded by a
 * mutex and one condition variable. submit() first waits until the previous job is done, so a
 * failure surfaces on the next submit() or wait().
 */
#include "app/utilities/ChunkWorker.h"

#include <system_error>
#include <utility>

namespace vx::utilities {

ChunkWorker::~ChunkWorker() {
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return !m_busy; });
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

const char* ChunkWorker::wait(const char* otherwise) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return !m_busy; });
    // Clearing the failure reports it once, so a later job can still be submitted.
    const char* failure = std::exchange(m_failure, nullptr);
    return failure != nullptr ? failure : otherwise;
}

const char* ChunkWorker::submit(Job job) {
    if (const char* failure = wait(nullptr)) {
        return failure;
    }
    if (m_inline) {
        return job();
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            m_inline = true;
            return job();
        }
    }
    {
        std::lock_guard lock(m_lock);
        m_job = std::move(job);
        // Set before the worker wakes, so a wait() right after submit() already blocks.
        m_busy = true;
    }
    m_changed.notify_all();
    return nullptr;
}

void ChunkWorker::run() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || m_job; });
        if (!m_job) {
            return; // stopping, nothing in hand
        }
        Job job = std::move(m_job);
        // A moved-from std::function has an unspecified value, and the wait above tests m_job.
        m_job = nullptr;
        lock.unlock();
        const char* failure = nullptr;
        try {
            failure = job();
        } catch (...) {
            failure = "Unexpected failure";
        }
        lock.lock();
        m_failure = failure;
        m_busy = false;
        m_changed.notify_all();
    }
}

} // namespace vx::utilities
