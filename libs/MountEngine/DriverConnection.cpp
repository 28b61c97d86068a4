/*
 * Opens the driver's control socket, retrying while it is busy, and turns each kind of failure
 * into one engine error.
 */
#include "libs/MountEngine/DriverConnection.h"

#include "channels/DaemonPeer.h"
#include "libs/MountEngine/EngineErrors.h"
#include "libs/MountEngine/EnginePaths.h"

#include <chrono>
#include <thread>

namespace vx::engine {

bool DriverConnection::open(int patienceMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    const std::string socket = EnginePaths::controlSocketPath();
    for (;;) {
        const std::error_code error = m_client.open(socket);
        if (!error) {
            return true;
        }
        if (error == std::errc::device_or_resource_busy) {
            // Checked after an attempt, so even a patience of 0 tries once. With 50 ms, tries come
            // about every 20 ms until one finds the deadline passed.
            if (std::chrono::steady_clock::now() >= deadline) {
                return fail(kErrorDriverBusy);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        if (error.category() == platform::daemonPeerCategory()) {
            return failUntrustedDriver(m_client.refusal());
        }
        if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
            return fail(kErrorPermissionDenied);
        }
        // Whatever the cases above did not take, a missing socket included, counts as a driver
        // that is not running.
        return fail(kErrorDriverNotRunning);
    }
}

} // namespace vx::engine
