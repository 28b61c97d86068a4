#pragma once

#include "platform/kernel/DebugPrint.h"

#include <exception>
#include <utility>

namespace vx::daemon {

// The catch-all of the daemon's edges (a control session, one control frame, one FUSE
// callback): an exception that leaves `work` is logged as "VaultexKrnl: <edge> failed: <reason>"
// and reported as false, so that the edge answers with a failure and goes on serving instead
// of ending the daemon. Only the edge's description and the exception's own text are logged,
// never the request's bytes: they may carry pass phrases and key material.
template <typename Work> [[nodiscard]] bool runGuarded(const char* edge, Work&& work) noexcept {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const std::exception& error) {
        kernel::debugPrint("VaultexKrnl: %s failed: %s\n", edge, error.what());
    } catch (...) {
        kernel::debugPrint("VaultexKrnl: %s failed: unknown exception\n", edge);
    }
    return false;
}

} // namespace vx::daemon
