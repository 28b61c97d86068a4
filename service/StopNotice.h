#pragma once

#include <array>
#include <cstdint>
#include <string>

// The notice a stopping service gives the desktop programs: message 10201 with both
// parameters 0. Each user runs a program of their own, listening on the socket named after
// its window title " Vaultex 2.02" in that user's runtime folder
// (platform/system/UserRuntimeFolder): the notice goes to every such socket found under
// /run/user/<uid>/vaultex/ and /tmp/vaultex-runtime-<uid>/, and only to a listener that
// runs as the folder's user. Frame: u32 message | u32 wParam | u32 lParam, little-endian.
namespace vx::service {

inline constexpr std::uint32_t kQuitMessage = 10201;

[[nodiscard]] std::array<std::uint8_t, 12> encodeWindowMessage(std::uint32_t message, std::uint32_t wParam,
                                                               std::uint32_t lParam);
// Sends the notice to every user's program; answers how many took it. VAULTEX_USER_RUNTIME_ROOT
// replaces /run/user and leaves out /tmp (tests).
int sendStopNotice();

} // namespace vx::service
