// runOffGuiThread: where the work runs, what comes back, what the GUI thread does meanwhile,
// and that the window shown for the work always closes before the caller goes on.
#include "support/widgets/GuiThread.h"

#include "support/widgets/tests/SupportWidgetsTests.h"

#include <QApplication>
#include <QCursor>
#include <QPaintEvent>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// A window that counts its paint events.
class PaintCounter final : public QWidget {
public:
    std::atomic<int> paints{0};

protected:
    void paintEvent(QPaintEvent* /*event*/) override { ++paints; }
};

class GuiThreadTest : public QObject {
    Q_OBJECT
private slots:
    void workRunsOnAWorkerAndItsResultComesBackOnTheGuiThread() {
        QThread* gui = QThread::currentThread();
        QThread* ranOn = nullptr;
        const std::string result = vx::runOffGuiThread(vx::quietWork(), [&] {
            ranOn = QThread::currentThread();
            return std::string("disks");
        });
        QCOMPARE(QString::fromStdString(result), QStringLiteral("disks"));
        QVERIFY(ranOn != nullptr && ranOn != gui);
        QCOMPARE(QThread::currentThread(), gui);
    }

    // The order a caller relies on: open, the work, close, then the result or the exception.
    void theWindowClosesBeforeTheResultOrTheExceptionReachesTheCaller() {
        for (const bool throws : {false, true}) {
            QStringList steps;
            const vx::WorkWindow window{[&] { steps << QStringLiteral("open"); },
                                        [&] { steps << QStringLiteral("close"); }, true};
            try {
                vx::runOffGuiThread(window, [&] {
                    vx::runOnGuiThread([&] { steps << QStringLiteral("work"); });
                    if (throws) {
                        throw std::runtime_error("daemon failed");
                    }
                });
                steps << QStringLiteral("returned");
            } catch (const std::runtime_error& e) {
                steps << QString::fromLatin1(e.what());
            }
            const QString last = throws ? QStringLiteral("daemon failed") : QStringLiteral("returned");
            QCOMPARE(steps, (QStringList{QStringLiteral("open"), QStringLiteral("work"),
                                         QStringLiteral("close"), last}));
        }
    }

    // While the work blocks (a daemon that does not answer), the GUI thread paints.
    void theWindowRepaintsWhileTheWorkBlocks() {
        PaintCounter window;
        window.resize(120, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTimer repaint;
        connect(&repaint, &QTimer::timeout, &window, qOverload<>(&QWidget::repaint));
        repaint.start(20);
        const int before = window.paints.load();
        int paintsDuringWork = 0;
        vx::runOffGuiThread(vx::quietWork(), [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(vx::kQuietGraceMs + 400));
            paintsDuringWork = window.paints.load() - before;
        });
        QVERIFY2(paintsDuringWork >= 5, qPrintable(QString::number(paintsDuringWork)));
    }

    // A daemon's usual answer comes within the grace time: meanwhile nothing else of the
    // program runs (a timer due now fires after the work has ended).
    void quietWorkThatEndsWithinItsGraceRunsNoEvents() {
        bool fired = false;
        QTimer::singleShot(0, this, [&fired] { fired = true; });
        vx::runOffGuiThread(vx::quietWork(), [] {});
        QVERIFY(!fired);
        QTRY_VERIFY(fired);
    }

    void aBusyWindowIsDisabledWhileTheWorkRunsAndComesBackAsItWas() {
        for (const bool enabledBefore : {true, false}) {
            QWidget window;
            window.setEnabled(enabledBefore);
            bool enabledDuring = true;
            bool waitCursor = false;
            vx::runOffGuiThread(vx::busyWindow(&window), [&] {
                vx::runOnGuiThread([&] {
                    enabledDuring = window.isEnabled();
                    waitCursor = QApplication::overrideCursor() != nullptr &&
                                 QApplication::overrideCursor()->shape() == Qt::WaitCursor;
                });
            });
            QVERIFY(!enabledDuring);
            QVERIFY(waitCursor);
            QCOMPARE(window.isEnabled(), enabledBefore);
            QVERIFY(QApplication::overrideCursor() == nullptr);
        }
    }

    // Off the GUI thread the work runs on the calling thread, between open and close.
    void calledOnAWorkerTheWorkRunsThere() {
        std::thread::id caller;
        std::thread::id ranOn;
        bool openedOnGui = false;
        vx::runOffGuiThread(vx::quietWork(), [&] {
            caller = std::this_thread::get_id();
            const vx::WorkWindow window{[&] { openedOnGui = vx::isGuiThread(); }, {}, true};
            vx::runOffGuiThread(window, [&] { ranOn = std::this_thread::get_id(); });
        });
        QVERIFY(ranOn == caller);
        QVERIFY(openedOnGui);
    }
};

} // namespace

QObject* vx::support::testing::guiThreadTest() {
    static GuiThreadTest test;
    return &test;
}

#include "GuiThreadTest.moc"
