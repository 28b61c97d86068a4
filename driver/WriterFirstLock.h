#pragma once

#include <mutex>
#include <shared_mutex>

namespace vx::driver {

// A readers-writer lock that lets a waiting writer in before the readers that come after
// it (std::shared_mutex on glibc lets readers pass a waiting writer for ever): a volume
// under constant I/O still unmounts, a daemon under constant I/O still unloads.
class WriterFirstLock {
public:
    void lock() {
        std::lock_guard gate(m_gate);
        m_lock.lock();
    }
    void unlock() { m_lock.unlock(); }
    void lock_shared() {
        std::lock_guard gate(m_gate);
        m_lock.lock_shared();
    }
    void unlock_shared() { m_lock.unlock_shared(); }

private:
    std::mutex m_gate; // held by a writer while it waits for the readers in progress
    std::shared_mutex m_lock;
};

} // namespace vx::driver
