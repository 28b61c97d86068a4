#pragma once

#include "app/container/ContainerHeader.h"
#include "app/external/MountEngine.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::gui {

// One press of the mount dialog's OK, without the window: mount any slot the password
// opens at `letter` (0: the slot's own letter); when the engine refuses the mount, once more
// at `fallbackLetter` (the first free letter when the dialog opened). A wrong password or an
// unreadable file is not tried again: another letter cannot change that.
struct MountOutcome {
    bool mounted = false;
    ContainerHeader::Failure failure = ContainerHeader::Failure::None;
    std::uint32_t engineError = 0; // getLastError() after a refused mount
    char letter = 0;               // the letter used
    int slot = 0;
};

// `api` gives the engine's last error; it is kept per thread, so call this on the thread that
// should mount (a worker of the waiting window) and read nothing of it elsewhere.
[[nodiscard]] MountOutcome mountContainerFile(engine::IDriveControl& engine,
                                              const engine::MountEngineFunctions& api,
                                              const std::string& path, std::string_view password,
                                              bool readOnly, char letter, char fallbackLetter);

// Why a mount failed, as the user reads it (source text, before translation): the engine's
// own description for a refused mount, else a sentence about the container or password.
[[nodiscard]] std::string mountFailureText(const MountOutcome& outcome,
                                           const engine::MountEngineFunctions& api);

} // namespace vx::gui
