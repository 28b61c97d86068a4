// The Wayland idle source: logind's idle hint read over D-Bus, here from a stand-in session
// object on a private bus started for the test.
#include "platform/desktop/UserIdleTime.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <ctime>

using namespace vx::platform;

namespace {

std::uint64_t monotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

} // namespace

class FakeSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool IdleHint READ idleHint)
    Q_PROPERTY(qulonglong IdleSinceHintMonotonic READ idleSince)
public:
    FakeSession(bool hint, qulonglong since) : m_hint(hint), m_since(since) {}
    bool idleHint() const { return m_hint; }
    qulonglong idleSince() const { return m_since; }

private:
    bool m_hint;
    qulonglong m_since;
};

// Serves the stand-in on its own thread: the reader's call blocks the test's thread.
class FakeLogind : public QThread {
public:
    FakeLogind(QString address, bool hint, qulonglong since)
        : m_address(std::move(address)), m_hint(hint), m_since(since) {}
    bool registered = false;

protected:
    void run() override {
        {
            QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-logind"));
            FakeSession session(m_hint, m_since);
            registered = bus.registerService(QStringLiteral("org.freedesktop.login1")) &&
                         bus.registerObject(QStringLiteral("/org/freedesktop/login1/session/auto"), &session,
                                            QDBusConnection::ExportAllProperties);
            exec();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    }

private:
    QString m_address;
    bool m_hint;
    qulonglong m_since;
};

class LogindIdleTest : public QObject {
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

    void idleTimeComesFromTheSessionsHint_data() {
        QTest::addColumn<bool>("hint");
        QTest::addColumn<qlonglong>("idleForMs");
        QTest::addColumn<qlonglong>("expectedMs");
        QTest::newRow("idle for 5 s") << true << qlonglong(5000) << qlonglong(5000);
        QTest::newRow("active") << false << qlonglong(5000) << qlonglong(0);
    }
    void idleTimeComesFromTheSessionsHint() {
        QFETCH(bool, hint);
        QFETCH(qlonglong, idleForMs);
        QFETCH(qlonglong, expectedMs);
        FakeLogind logind(m_address, hint,
                          monotonicMicroseconds() - static_cast<std::uint64_t>(idleForMs) * 1000u);
        logind.start();
        QTRY_VERIFY(logind.registered);
        auto idle = UserIdleTime::idleFromLogind(m_address);
        auto other =
            UserIdleTime::idleFromLogind(m_address, QStringLiteral("/org/freedesktop/login1/session/none"));
        logind.quit();
        logind.wait();
        QVERIFY(idle);
        QVERIFY(idle->count() >= expectedMs);
        QVERIFY(idle->count() < expectedMs + 2000);
        QVERIFY(!other); // no such session: no answer, not "active"
    }

    void noLogindMeansNoAnswer() { QVERIFY(!UserIdleTime::idleFromLogind(m_address)); }

private:
    QProcess m_bus;
    QString m_address;
};

QTEST_GUILESS_MAIN(LogindIdleTest)

#include "LogindIdleTest.moc"
