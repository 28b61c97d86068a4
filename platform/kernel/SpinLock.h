#pragma once

#include <cstdint>
#include <mutex>

namespace vx::kernel {

// The level a lock holder ran at before taking a spin lock. User space has no interrupt
// levels; the value is kept so that code written for the kernel's pattern reads the same.
using Irql = std::uint8_t;

// A short-held lock for list changes. Nothing may be called while it is held.
class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    [[nodiscard]] Irql acquire() {
        m_mutex.lock();
        return 0;
    }
    void release(Irql previous) {
        (void)previous;
        m_mutex.unlock();
    }

private:
    std::mutex m_mutex;
};

} // namespace vx::kernel
