// Notifications for desktops without a notification area, sent to a stand-in notification
// service on a private bus started for the test.
#include "platform/desktop/DesktopNotification.h"

#include "platform/desktop/tests/PrivateBus.h"

#include <QCoreApplication>
#include <QMutex>
#include <QTest>

using namespace vx::platform;

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // Hands out a copy made under the lock, so the caller's list stays as it is while Notify() may
    // still append.
    QStringList received() {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

public slots:
    // The parameter types make up the D-Bus signature susssasa{sv}i. Changing one would stop the
    // exported slot from matching the call, even where the argument is ignored here.
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        (void)replaces;
        (void)actions;
        (void)hints;
        QMutexLocker lock(&m_mutex);
        m_received << QStringLiteral("%1|%2|%3|%4|%5").arg(app, icon, summary, body).arg(timeout);
        // The list's new length serves as the notification id, so the first one is 1 and 0 is not
        // handed out.
        return static_cast<uint>(m_received.size());
    }

private:
    QMutex m_mutex;
    QStringList m_received;
};

class DesktopNotificationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_bus.start()); }
    void cleanupTestCase() { m_bus.stop(); }

    // The bus is running, but nobody owns the notification name yet. QtTest runs the slots in
    // declaration order, so this comes before the service is registered.
    void noServiceMeansNotShown() {
        QVERIFY(!showDesktopNotification(QStringLiteral("Vaultex"), QStringLiteral("x"), m_bus.address()));
    }

    void theServiceGetsSummaryAndBody() {
        BusService notifications(
            m_bus.address(), QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            [] { return std::make_unique<FakeNotifications>(); }, QDBusConnection::ExportAllSlots);
        notifications.start();
        // Without this wait the call could reach the bus before the name has an owner and fail as
        // in the test above.
        QTRY_VERIFY(notifications.registered);
        const bool shown = showDesktopNotification(QStringLiteral("Vaultex"),
                                                   QStringLiteral("Disks unmounted: E:"), m_bus.address());
        // The service is stopped before the result is checked, because a failing QVERIFY leaves
        // the function at once and would skip these calls.
        notifications.quit();
        notifications.wait();
        QVERIFY(shown);
        QCOMPARE(static_cast<FakeNotifications*>(notifications.object())->received(),
                 QStringList{QStringLiteral("Vaultex|vaultex|Vaultex|Disks unmounted: E:|-1")});
    }

private:
    PrivateBus m_bus;
};

QTEST_GUILESS_MAIN(DesktopNotificationTest)

#include "DesktopNotificationTest.moc"
