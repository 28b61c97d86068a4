/*
 * Takes termination signals synchronously instead of in a handler. A blocked signal stays pending
 * until sigwait collects it, so the block must come before other threads start and before the
 * wait.
 */
#include "platform/system/ProcessSignals.h"

#include <csignal>
#include <pthread.h>

namespace vx::platform {
namespace {

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void blockTerminationSignals() {
    sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int waitForTerminationSignal() {
    sigset_t set = terminationSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    return signal;
}

} // namespace vx::platform
