/*
 * Picks one source of the user's idle time when the object is built and asks that same source on
 * later calls. The constructor prefers the X11 screen-saver extension and keeps its connection
 * open for the object's life; otherwise it makes one trial read over D-Bus and settles on logind
 * if that read gives a value. A source that fails later yields nullopt, with no switch to the
 * other one. The logind path keeps nothing between calls: it fetches two properties, and a pure
 * function turns them and the present monotonic time into milliseconds.
 */
#include "platform/desktop/UserIdleTime.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUuid>
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <ctime>

namespace vx::platform {
namespace {

constexpr const char* kLogindService = "org.freedesktop.login1";
constexpr const char* kLogindSessionInterface = "org.freedesktop.login1.Session";

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

// XDG_SESSION_TYPE decides when it says wayland or x11. With another value or none, a non-empty
// WAYLAND_DISPLAY is enough to count as Wayland.
bool isWaylandSession() {
    return qgetenv("XDG_SESSION_TYPE") == "wayland" ||
           (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qgetenv("XDG_SESSION_TYPE") != "x11");
}

} // namespace

struct UserIdleTime::X11 {
    Display* display = nullptr;
    XScreenSaverInfo* info = nullptr;
};

UserIdleTime::UserIdleTime() {
    // Under Wayland an X11 connection reaches XWayland, whose idle time only counts input to
    // X11 programs: ask logind instead.
    if (!isWaylandSession() && !qEnvironmentVariableIsEmpty("DISPLAY")) {
        Display* display = XOpenDisplay(nullptr);
        int eventBase = 0;
        int errorBase = 0;
        if (display != nullptr && XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
            // From here m_x11 owns the connection, and the destructor closes it. The info block
            // may be null when memory is short, so idleTime() tests it before each query.
            m_x11 = new X11{display, XScreenSaverAllocInfo()};
            m_source = IdleSource::X11ScreenSaver;
            return;
        }
        // Reached with an open display only when the extension is missing. m_x11 stays null then,
        // so the destructor would not close this connection.
        if (display != nullptr) {
            XCloseDisplay(display);
        }
    }
    if (idleFromLogind()) {
        m_source = IdleSource::LogindIdleHint;
    }
}

UserIdleTime::~UserIdleTime() {
    if (m_x11 != nullptr) {
        XFree(m_x11->info);
        XCloseDisplay(m_x11->display);
        delete m_x11;
    }
}

std::optional<std::chrono::milliseconds> UserIdleTime::idleTime() {
    switch (m_source) {
    case IdleSource::X11ScreenSaver:
        if (m_x11->info != nullptr &&
            XScreenSaverQueryInfo(m_x11->display, DefaultRootWindow(m_x11->display), m_x11->info) != 0) {
            return std::chrono::milliseconds(m_x11->info->idle);
        }
        return std::nullopt;
    case IdleSource::LogindIdleHint:
        return idleFromLogind();
    case IdleSource::Unavailable:
        break;
    }
    return std::nullopt;
}

std::chrono::milliseconds UserIdleTime::idleFromHint(bool idleHint, std::uint64_t idleSinceMonotonicUs,
                                                     std::uint64_t nowMonotonicUs) {
    // A start later than now would wrap around in the unsigned subtraction below and give an
    // enormous idle time, so it counts as active, like an unset start.
    if (!idleHint || idleSinceMonotonicUs == 0 || idleSinceMonotonicUs > nowMonotonicUs) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds((nowMonotonicUs - idleSinceMonotonicUs) / 1000u);
}

std::optional<std::chrono::milliseconds> UserIdleTime::idleFromLogind(const QString& busAddress,
                                                                      const QString& sessionPath) {
    // A private connection per call: the check runs once a minute, and a named connection
    // of our own never disturbs the program's other bus users.
    const QString connectionName =
        QStringLiteral("vaultex-idle-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Declared outside the inner block, whose end destroys the interface and the connection
    // object. Qt wants no user of a named connection left when disconnectFromBus() drops it.
    std::optional<std::chrono::milliseconds> result;
    {
        QDBusConnection bus = busAddress.isEmpty()
                                  ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName)
                                  : QDBusConnection::connectToBus(busAddress, connectionName);
        if (bus.isConnected()) {
            QDBusInterface properties(QString::fromLatin1(kLogindService), sessionPath,
                                      QStringLiteral("org.freedesktop.DBus.Properties"), bus);
            // Each Get waits at most one second, so a silent logind cannot hold the caller for
            // D-Bus's much longer default.
            properties.setTimeout(1000);
            QDBusReply<QDBusVariant> hint =
                properties.call(QStringLiteral("Get"), QString::fromLatin1(kLogindSessionInterface),
                                QStringLiteral("IdleHint"));
            QDBusReply<QDBusVariant> since =
                properties.call(QStringLiteral("Get"), QString::fromLatin1(kLogindSessionInterface),
                                QStringLiteral("IdleSinceHintMonotonic"));
            // One answer without the other is useless: the result then stays nullopt rather than
            // 0, which would mean an active user.
            if (hint.isValid() && since.isValid()) {
                result = idleFromHint(hint.value().variant().toBool(), since.value().variant().toULongLong(),
                                      monotonicMicroseconds());
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return result;
}

} // namespace vx::platform
