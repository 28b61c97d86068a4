#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <optional>

// How long the user has not touched keyboard or mouse.
//
// On X11: the screen-saver extension's idle time of $DISPLAY (our own connection).
// Under Wayland, or without X11: the session's idle hint kept by systemd-logind, read over
// the system bus: the properties IdleHint and IdleSinceHintMonotonic of the session object
// /org/freedesktop/login1/session/auto (the caller's own session). While the hint is off the
// user counts as active (idle 0); while it is on, idle = now − IdleSinceHintMonotonic on
// CLOCK_MONOTONIC. The desktop shell sets the hint after its own idle delay, so under
// Wayland the idle time moves in steps of that delay.
namespace vx::platform {

enum class IdleSource { Unavailable, X11ScreenSaver, LogindIdleHint };

class UserIdleTime {
public:
    UserIdleTime();
    ~UserIdleTime();
    UserIdleTime(const UserIdleTime&) = delete;
    UserIdleTime& operator=(const UserIdleTime&) = delete;

    // Which source answers (X11 first, then logind).
    [[nodiscard]] IdleSource source() const { return m_source; }
    // The idle time; nullopt when no source answers.
    [[nodiscard]] std::optional<std::chrono::milliseconds> idleTime();

    // The logind rule on its own: idle time from the hint, the moment it was set and the
    // present moment, both in microseconds of CLOCK_MONOTONIC.
    [[nodiscard]] static std::chrono::milliseconds
    idleFromHint(bool idleHint, std::uint64_t idleSinceMonotonicUs, std::uint64_t nowMonotonicUs);
    // Reads the hint over the bus `busAddress` (empty: the system bus) at `sessionPath`.
    [[nodiscard]] static std::optional<std::chrono::milliseconds>
    idleFromLogind(const QString& busAddress = {},
                   const QString& sessionPath = QStringLiteral("/org/freedesktop/login1/session/auto"));

private:
    struct X11;
    X11* m_x11 = nullptr;
    IdleSource m_source = IdleSource::Unavailable;
};

} // namespace vx::platform
