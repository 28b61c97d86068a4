// Notifications for desktops without a notification area, sent to a stand-in notification
// service on a private bus started for the test.
#include "platform/desktop/DesktopNotification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QMutex>
#include <QProcess>
#include <QTest>
#include <QThread>

using namespace vx::platform;

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList received() {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }

public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout) {
        (void)replaces;
        (void)actions;
        (void)hints;
        QMutexLocker lock(&m_mutex);
        m_received << QStringLiteral("%1|%2|%3|%4|%5").arg(app, icon, summary, body).arg(timeout);
        return static_cast<uint>(m_received.size());
    }

private:
    QMutex m_mutex;
    QStringList m_received;
};

// Serves the stand-in on its own thread: the sender's call blocks the test's thread.
class NotificationService : public QThread {
public:
    explicit NotificationService(QString address) : m_address(std::move(address)) {}
    FakeNotifications service;
    bool registered = false;

protected:
    void run() override {
        {
            QDBusConnection bus =
                QDBusConnection::connectToBus(m_address, QStringLiteral("fake-notifications"));
            registered = bus.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
                         bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                            QDBusConnection::ExportAllSlots);
            exec();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }

private:
    QString m_address;
};

class DesktopNotificationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address")});
        QVERIFY(m_bus.waitForReadyRead(10000));
        m_address = QString::fromLatin1(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }
    void cleanupTestCase() {
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

    void noServiceMeansNotShown() {
        QVERIFY(!showDesktopNotification(QStringLiteral("Vaultex"), QStringLiteral("x"), m_address));
    }

    void theServiceGetsSummaryAndBody() {
        NotificationService notifications(m_address);
        notifications.service.moveToThread(&notifications);
        notifications.start();
        QTRY_VERIFY(notifications.registered);
        const bool shown = showDesktopNotification(QStringLiteral("Vaultex"),
                                                   QStringLiteral("Disks unmounted: E:"), m_address);
        notifications.quit();
        notifications.wait();
        QVERIFY(shown);
        QCOMPARE(notifications.service.received(),
                 QStringList{QStringLiteral("Vaultex|vaultex|Vaultex|Disks unmounted: E:|-1")});
    }

private:
    QProcess m_bus;
    QString m_address;
};

QTEST_GUILESS_MAIN(DesktopNotificationTest)

#include "DesktopNotificationTest.moc"
