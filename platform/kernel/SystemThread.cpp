/*
 * Wraps std::thread so that a failed start comes back as a status, and maps kernel priorities to
 * nice values. start() refuses while an earlier thread is unjoined.
 */
#include "platform/kernel/SystemThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace vx::kernel {

SystemThread::~SystemThread() {
    join();
}

NtStatus SystemThread::start(std::function<void()> body) {
    if (m_thread.joinable()) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    try {
        m_thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

void SystemThread::join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void setCurrentThreadPriority(int kernelPriority) {
    int nice = 0;
    if (kernelPriority >= 16) {
        nice = -10;
    } else if (kernelPriority < 8) {
        nice = 5;
    }
    // On Linux, setpriority accepts a thread id and changes that thread alone, so the id comes
    // from gettid, not getpid.
    auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    (void)::setpriority(PRIO_PROCESS, tid, nice);
}

} // namespace vx::kernel
