/*
 * Sends one notification over D-Bus and reports whether the call got a proper answer. Without an
 * address it borrows the shared session bus connection and leaves it open; with one it opens a
 * connection of its own and closes it before returning.
 */
#include "platform/desktop/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

namespace vx::platform {

namespace {

bool notifyOn(QDBusConnection& bus, const QString& summary, const QString& body) {
    if (!bus.isConnected()) {
        return false;
    }
    QDBusInterface service(QStringLiteral("org.freedesktop.Notifications"),
                           QStringLiteral("/org/freedesktop/Notifications"),
                           QStringLiteral("org.freedesktop.Notifications"), bus);
    service.setTimeout(1000);
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
    // service's own).
    const QDBusReply<uint> reply =
        service.call(QStringLiteral("Notify"), QStringLiteral("Vaultex"), 0U, QStringLiteral("vaultex"),
                     summary, body, QStringList(), QVariantMap(), -1);
    // An error, a timeout or a reply that is not a uint makes this false.
    return reply.isValid();
}

} // namespace

bool showDesktopNotification(const QString& summary, const QString& body, const QString& busAddress) {
    if (busAddress.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return notifyOn(bus, summary, body);
    }
    // connectToBus() hands back an existing connection when the name is already in use, so each
    // call needs a fresh name.
    const QString name =
        QStringLiteral("vaultex-notify-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool shown = false;
    {
        // The inner block destroys this handle before the name is disconnected, as the connection
        // stays open while a handle refers to it.
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, name);
        shown = notifyOn(bus, summary, body);
    }
    QDBusConnection::disconnectFromBus(name);
    return shown;
}

} // namespace vx::platform
