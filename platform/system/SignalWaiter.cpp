/*
 * Blocks the two stop signals on construction, takes them synchronously with sigwait on one
 * thread, and has the destructor wake and join that thread.
 */
#include "platform/system/SignalWaiter.h"

#include <csignal>
#include <pthread.h>

namespace vx::platform {
namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

SignalWaiter::SignalWaiter() {
    sigset_t set = stopSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalWaiter::~SignalWaiter() {
    if (m_thread.joinable()) {
        // Set before the signal is sent, so the thread that wakes from sigwait sees it and ends
        // without calling onStop.
        m_closing.store(true);
        ::pthread_kill(m_thread.native_handle(), SIGTERM);
        m_thread.join();
    }
}

void SignalWaiter::runInBackground(std::function<void()> onStop) {
    m_thread = std::thread([this, onStop = std::move(onStop)] {
        sigset_t set = stopSignals();
        int signal = 0;
        while (::sigwait(&set, &signal) != 0) {
        }
        if (!m_closing.load() && onStop) {
            onStop();
        }
    });
}

} // namespace vx::platform
