#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace vx::platform {

// Turns SIGTERM and SIGINT into a call on a thread of its own (the stop control of a daemon).
// Construct it before any other thread starts: it blocks both signals in the calling thread,
// and new threads inherit that mask, so only the waiter receives them.
class SignalWaiter {
public:
    SignalWaiter();
    SignalWaiter(const SignalWaiter&) = delete;
    SignalWaiter& operator=(const SignalWaiter&) = delete;
    ~SignalWaiter();

    // Calls onStop once, on the waiter's thread, for the first signal.
    void runInBackground(std::function<void()> onStop);

private:
    std::thread m_thread;
    std::atomic<bool> m_closing{false};
};

} // namespace vx::platform
