/*
 * Gives a command access to the engine's drive control and tests whether the engine is ready for
 * work. checkDaemons asks for the driver, its version and the service in that order, stops at the
 * first failure, prints the reason and stores the exit code for the caller to return.
 */
#include "cli/vaultex/EngineSession.h"

#include "app/external/MountEngine.h"
#include "cli/vaultex/Console.h"
#include "libs/MountEngine/EnginePaths.h"

namespace vx::cli {

EngineSession::EngineSession(std::string command)
    : m_command(std::move(command)), m_control(engine::getToralDriveControl()) {}

bool EngineSession::checkDaemons() {
    if (!m_control->isDriverRunning()) {
        // A user outside the group vaultex cannot even see whether the daemons run; a socket
        // that another user serves is named as such.
        const std::uint32_t error = engine::getLastError();
        // Only these two errors explain more than "not running"; others are replaced by the
        // general text. The same flag picks the exit code, so message and code agree.
        const bool told = error == engine::kErrorPermissionDenied || error == engine::kErrorDriverNotTrusted;
        printError(m_command,
                   std::string(engine::getErrorDescription(told ? error : engine::kErrorDriverNotRunning)) +
                       " Nothing was changed.");
        m_exitCode = told ? kExitDenied : kExitNotRunning;
        return false;
    }
    if (!m_control->isDriverVersionValid()) {
        const std::uint32_t error = engine::getLastError();
        printError(m_command, std::string(engine::getErrorDescription(error)) + " Nothing was changed.");
        m_exitCode = exitCodeFor(error);
        return false;
    }
    if (!m_control->isServiceRunning()) {
        printError(m_command, std::string(engine::getErrorDescription(engine::kErrorServiceNotRunning)) +
                                  " Nothing was changed.");
        // Set outright, since the last error is not consulted for the service.
        m_exitCode = kExitNotRunning;
        return false;
    }
    return true;
}

std::string EngineSession::mountPointOf(char letter) {
    return engine::EnginePaths::mountPoint(letter);
}

} // namespace vx::cli
