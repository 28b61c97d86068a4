#pragma once

#include <array>
#include <cstdint>
#include <string>

// The notice a stopping service gives the desktop program: message 10201 with both
// parameters 0, sent to the program's local socket, which is named after its window title
// " Vaultex 2.02" (abstract namespace, system-wide). Frame: u32 message | u32 wParam |
// u32 lParam, little-endian. Nobody listening means no program runs: nothing is sent.
namespace vx::service {

inline constexpr std::uint32_t kQuitMessage = 10201;
inline constexpr const char* kDesktopWindowTitle = " Vaultex 2.02";

[[nodiscard]] std::array<std::uint8_t, 12> encodeWindowMessage(std::uint32_t message, std::uint32_t wParam,
                                                               std::uint32_t lParam);
// Sends the notice to `socketName` (the window title, or VAULTEX_DESKTOP_SOCKET when set);
// true when a listener took it.
bool sendStopNotice();

} // namespace vx::service
