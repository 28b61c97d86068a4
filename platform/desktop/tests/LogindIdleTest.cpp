// The Wayland idle source: logind's idle hint read over D-Bus, here from a stand-in session
// object on a private bus started for the test.
#include "platform/desktop/UserIdleTime.h"
#include "platform/desktop/tests/PrivateBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTest>
#include <ctime>

using namespace vx::platform;

namespace {

// Whole seconds become microseconds and the nanoseconds are cut down to them: 12 s and 345,678,900
// ns give 12,345,678. logind stamps IdleSinceHintMonotonic in the same unit on the same clock, so
// the two can be subtracted.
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

class LogindIdleTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(m_bus.start());
        m_address = m_bus.address();
    }
    void cleanupTestCase() { m_bus.stop(); }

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
        // For the 5 s row this lies 5,000 * 1,000 = 5,000,000 microseconds before now.
        const qulonglong since = monotonicMicroseconds() - static_cast<std::uint64_t>(idleForMs) * 1000u;
        // The factory runs on the service's own thread, so the lambda captures both values by
        // copy.
        BusService logind(
            m_address, QStringLiteral("org.freedesktop.login1"),
            QStringLiteral("/org/freedesktop/login1/session/auto"),
            [hint, since] { return std::make_unique<FakeSession>(hint, since); },
            QDBusConnection::ExportAllProperties);
        logind.start();
        // The name and object are registered on the other thread; a query sent before that would
        // find no session.
        QTRY_VERIFY(logind.registered);
        auto idle = UserIdleTime::idleFromLogind(m_address);
        auto other =
            UserIdleTime::idleFromLogind(m_address, QStringLiteral("/org/freedesktop/login1/session/none"));
        // Ends the service's event loop and joins its thread, so that the name is off the shared
        // bus before a later test runs.
        logind.quit();
        logind.wait();
        QVERIFY(idle);
        QVERIFY(idle->count() >= expectedMs);
        // Time passes between taking the stamp and the answer, hence a window: 5,000 to 6,999 ms
        // for the idle row. The active row must stay below 2,000, so using its 5 s old stamp
        // despite the false hint would fail.
        QVERIFY(idle->count() < expectedMs + 2000);
        QVERIFY(!other); // no such session: no answer, not "active"
    }

    // The bus is still running here, but nobody owns logind's name on it.
    void noLogindMeansNoAnswer() { QVERIFY(!UserIdleTime::idleFromLogind(m_address)); }

private:
    PrivateBus m_bus;
    QString m_address;
};

QTEST_GUILESS_MAIN(LogindIdleTest)

#include "LogindIdleTest.moc"
