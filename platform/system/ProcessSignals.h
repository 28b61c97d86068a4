#pragma once

namespace vx::platform {

// For daemons: blocks SIGTERM, SIGINT and SIGHUP in the calling thread and every thread it
// starts afterwards, and ignores SIGPIPE (a vanished peer is an error value, not a death).
void blockTerminationSignals();
// Waits for one of the blocked termination signals and returns its number.
[[nodiscard]] int waitForTerminationSignal();

} // namespace vx::platform
