#pragma once

#include "common/NtStatus.h"

#include <functional>
#include <memory>
#include <thread>

namespace vx::kernel {

// A thread of the driver. The body runs until it returns; join() waits for that.
class SystemThread {
public:
    SystemThread() = default;
    SystemThread(const SystemThread&) = delete;
    SystemThread& operator=(const SystemThread&) = delete;
    SystemThread(SystemThread&&) = default;
    SystemThread& operator=(SystemThread&&) = default;
    ~SystemThread(); // joins a thread still running

    // STATUS_INSUFFICIENT_RESOURCES when the thread cannot be started.
    [[nodiscard]] NtStatus start(std::function<void()> body);
    [[nodiscard]] bool running() const { return m_thread.joinable(); }
    void join();

private:
    std::thread m_thread;
};

// Sets the calling thread's priority, given on the kernel's scale (1..31, 16 and above
// being the real-time range). Best effort: 16 and above become a raised nice value
// (-10), not a real-time policy, so that a busy volume cannot starve the system; below 8
// it is lowered. Failures (no privilege) are ignored.
void setCurrentThreadPriority(int kernelPriority);

} // namespace vx::kernel
