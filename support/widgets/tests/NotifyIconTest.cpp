// The notification icon's balloon timing and texts, on a clock the test moves by hand.
#include "support/widgets/NotifyIcon.h"

#include <QApplication>
#include <QTest>

using namespace ToralUtilities;

class NotifyIconTest : public QObject {
    Q_OBJECT
private slots:
    // In each row the two lists run in parallel: entry i of the second is the state expected after
    // the tick at entry i of the first.
    void balloonGoesAtTheFirstTickAtOrAfterItsTime_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QList<qint64>>("ticks");    // clock value at each tick
        QTest::addColumn<QList<bool>>("shownAfter"); // balloon still up after that tick
        // Three seconds end at 3000, and that very tick already takes the balloon down; at 2999 it
        // is still up.
        QTest::newRow("3 s, ticks each second") << 3 << QList<qint64>{1000, 2000, 2999, 3000, 4000}
                                                << QList<bool>{true, true, true, false, false};
        // Time running out is not enough, a tick has to notice it: the balloon is due at 3000 but
        // goes at 4700.
        QTest::newRow("3 s, late tick") << 3 << QList<qint64>{1500, 4700} << QList<bool>{true, false};
        QTest::newRow("0 s stays") << 0 << QList<qint64>{1000, 60000, 3600000}
                                   << QList<bool>{true, true, true};
    }
    void balloonGoesAtTheFirstTickAtOrAfterItsTime() {
        QFETCH(int, seconds);
        QFETCH(QList<qint64>, ticks);
        QFETCH(QList<bool>, shownAfter);
        // The icon reads this variable through the lambda's reference, so it is declared first and
        // outlives the icon.
        qint64 now = 0;
        NotifyIcon icon;
        icon.setClock([&now] { return now; });
        icon.create(QStringLiteral("Vaultex"), QIcon());
        QVERIFY(icon.isShown());
        icon.showBalloon(QStringLiteral("Vaultex"), QStringLiteral("Disk mounted"), seconds);
        for (int i = 0; i < ticks.size(); ++i) {
            now = ticks[i];
            // The tick is called directly, so no row has to wait for real time to pass.
            icon.onTimerTick();
            QCOMPARE(!icon.balloonText().isEmpty(), shownAfter[i]);
            QCOMPARE(!icon.balloonTitle().isEmpty(), shownAfter[i]);
        }
    }

    void aNewBalloonReplacesTheOldOneAndItsTime() {
        qint64 now = 0;
        NotifyIcon icon;
        icon.setClock([&now] { return now; });
        icon.create(QStringLiteral("Vaultex"), QIcon());
        // This balloon would be due at 2000. The tick at 5000 is well past that, so it shows that
        // the old deadline went away with the old balloon.
        icon.showBalloon(QStringLiteral("A"), QStringLiteral("first"), 2);
        now = 1500;
        icon.showBalloon(QStringLiteral("B"), QStringLiteral("second"), 0); // stays
        now = 5000;
        icon.onTimerTick();
        QCOMPARE(icon.balloonText(), QStringLiteral("second"));
        // Shown at 5000 for one second, so it is up at 5999 and gone at 6000.
        icon.showBalloon(QStringLiteral("C"), QStringLiteral("third"), 1); // timed from now
        now = 5999;
        icon.onTimerTick();
        QCOMPARE(icon.balloonTitle(), QStringLiteral("C"));
        now = 6000;
        icon.onTimerTick();
        QVERIFY(icon.balloonText().isEmpty());
    }

    void textsAreCutToTheNotificationAreasLimits() {
        NotifyIcon icon;
        icon.create(QString(200, QLatin1Char('t')), QIcon());
        QCOMPARE(icon.toolTip().size(), 127);
        QCOMPARE(icon.trayIcon()->toolTip(), icon.toolTip());
        // A character outside the BMP that straddles the limit is dropped whole.
        QString title = QString(62, QLatin1Char('x')) + QString::fromUcs4(U"\U0001F512");
        // The title is 62 units plus a surrogate pair, 64 in all. A plain cut at 63 would keep
        // half of the pair, so the result has to stop at 62.
        icon.showBalloon(title, QString(300, QLatin1Char('y')), 0);
        QCOMPARE(icon.balloonTitle(), QString(62, QLatin1Char('x')));
        QCOMPARE(icon.balloonText().size(), 255);
    }

    void createAgainReplacesTheIconAndDestroyRemovesIt() {
        NotifyIcon icon;
        icon.create(QStringLiteral("one"), QIcon());
        icon.create(QStringLiteral("two"), QIcon());
        QCOMPARE(icon.trayIcon()->toolTip(), QStringLiteral("two"));
        // No events are processed since the second create, so the first tray icon must already be
        // gone by now, not just be waiting for a deferred deletion.
        QCOMPARE(icon.findChildren<QSystemTrayIcon*>().size(), 1);
        icon.destroy();
        QVERIFY(!icon.isShown());
        QCOMPARE(icon.findChildren<QSystemTrayIcon*>().size(), 0);
    }
};

// Generates a main function, so this test is a program of its own.
QTEST_MAIN(NotifyIconTest)

#include "NotifyIconTest.moc"
