/*
 * Exercises the library through its factory with real windows, finding labels, bars and buttons by
 * object name. run() and runWorker() block the test, so clicks are scheduled on timers before the
 * call, and what a step sees is stored in locals and checked after it. The translator is shared by
 * the whole process, so the language is unloaded after each test. The German texts come from a
 * folder named in the environment, the form texts from a path fixed at compile time.
 */
#include "app/external/ToralUtilities.h"

#include "support/RefCounted.h"
#include "support/widgets/GuiThread.h"
#include "support/widgets/Tr.h"
#include "support/widgets/testing/Screenshot.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace ToralUtilities;

namespace {

// Given without a suffix, so each load through it also covers the step that appends ".qm".
QString germanFile() {
    return QDir(qEnvironmentVariable("VAULTEX_LANG_DIR")).filePath(QStringLiteral("German"));
}

// Each call reaches the same shared object, so a language loaded through one handle is visible
// through the next.
Ref<ITranslator> translator() {
    ITranslator* t = nullptr;
    getToralFactory()->getTranslator(&t);
    return Ref<ITranslator>(t);
}

// Clicks the button with `text` on the first message box that shows up.
void answerNextBox(QMessageBox::StandardButton button, QString* seenText = nullptr) {
    // A message box blocks its caller in an event loop of its own, so the answer has to come from
    // a timer that is already running when the box opens.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, seenText] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (box != nullptr && box->isVisible()) {
                if (seenText != nullptr) {
                    *seenText = box->text();
                }
                box->button(button)->click();
                // The timer is still inside its own signal here, so it is deleted later and not at
                // once.
                poll->deleteLater();
                return;
            }
        }
    });
    // Polls every 20 ms until a visible box turns up; while there is none, the timer keeps
    // running.
    poll->start(20);
}

} // namespace

class ToralUtilitiesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, failed ones included. With no
    // language loaded, unload() does nothing.
    void cleanup() { translator()->unload(); }

    void translatorLoadsAndUnloadsALanguage() {
        auto t = translator();
        QCOMPARE(t->translate(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
        QVERIFY2(t->load(germanFile()), qPrintable(germanFile()));
        QCOMPARE(t->translate(QStringLiteral("Cancel")), QStringLiteral("Abbrechen"));
        // vx::tr sees the same language.
        QCOMPARE(vx::tr("Warning"), QStringLiteral("Warnung"));
        // An unknown text comes back as it went in, not empty.
        QCOMPARE(t->translate(QStringLiteral("not a known text")), QStringLiteral("not a known text"));
        t->unload();
        QCOMPARE(t->translate(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
        QCOMPARE(vx::tr("Warning"), QStringLiteral("Warning"));
    }

    // "missing" and "folder" fail the check for a regular file; the other rows are real files and
    // get as far as QTranslator.
    void translatorRefusesBadFilesAndStaysInEnglish_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("asFolder");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("garbage") << QByteArray("this is not a translation file at all") << false;
        QTest::newRow("truncated") << QByteArray() << false; // filled from the real file below
        QTest::newRow("folder") << QByteArray() << true;
    }
    void translatorRefusesBadFilesAndStaysInEnglish() {
        QFETCH(QByteArray, content);
        QFETCH(bool, asFolder);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Broken.qm"));
        // The row's name decides how the file is made, since "missing" and "truncated" both start
        // with no content.
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        if (asFolder) {
            QVERIFY(QDir().mkpath(path));
        } else if (row != QLatin1String("missing")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            if (row == QLatin1String("truncated")) {
                QFile real(germanFile() + QStringLiteral(".qm"));
                QVERIFY(real.open(QIODevice::ReadOnly));
                // The first 40 bytes keep the genuine start of the file but lose the rest, which
                // random text would not cover.
                content = real.readAll().left(40);
            }
            file.write(content);
        }
        auto t = translator();
        // A good language is loaded first so that the refused load has something to drop.
        QVERIFY(t->load(germanFile()));
        QVERIFY(!t->load(path));
        // The language before is gone too: the program is in English.
        QCOMPARE(t->translate(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
        QCOMPARE(vx::tr("Cancel"), QStringLiteral("Cancel"));
    }

    // Follows the same widgets through German, English and German again, which works only if each
    // pass starts from the recorded source text.
    void translateWindowSwitchesBackAndForthFromTheSourceTexts() {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Warning"));
        auto* label = new QLabel(QStringLiteral("Cancel"), &dialog);
        auto* button = new QPushButton(QStringLiteral("Help"), &dialog);
        button->setToolTip(QStringLiteral("Error"));
        auto* combo = new QComboBox(&dialog);
        // "AES 256" has no German entry and must survive the walk unchanged next to an item that
        // is translated.
        combo->addItems({QStringLiteral("Open"), QStringLiteral("AES 256")});
        auto* tabs = new QTabWidget(&dialog);
        tabs->addTab(new QWidget(), QStringLiteral("Retry"));
        auto t = translator();

        QVERIFY(t->load(germanFile()));
        t->translateWindow(&dialog, 1, 0);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Warnung"));
        QCOMPARE(label->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(button->text(), QStringLiteral("Hilfe"));
        QCOMPARE(button->toolTip(), QStringLiteral("Fehler"));
        QCOMPARE(combo->itemText(0), QStringLiteral("Öffnen"));
        QCOMPARE(combo->itemText(1), QStringLiteral("AES 256"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("Wiederholen"));

        t->unload();
        // With no language loaded the lookup returns the source, so the walk itself puts the
        // English texts back.
        t->translateWindow(&dialog, 1, 0);
        QCOMPARE(label->text(), QStringLiteral("Cancel"));
        QCOMPARE(combo->itemText(0), QStringLiteral("Open"));

        // A text the program put in since is the new source.
        label->setText(QStringLiteral("Warning"));
        QVERIFY(t->load(germanFile()));
        // The label's last recorded text is "Cancel" but it shows "Warning", so "Warning" becomes
        // its source. The button still shows what was recorded and goes on from "Help".
        t->translateWindow(&dialog, 1, 0);
        QCOMPARE(label->text(), QStringLiteral("Warnung"));
        QCOMPARE(button->text(), QStringLiteral("Hilfe"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Warnung"));

        // Without children only the window itself.
        t->unload();
        // The title returns to English while the label keeps its German text, which shows that the
        // children were not visited.
        t->translateWindow(&dialog, 0, 0);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Warning"));
        QCOMPARE(label->text(), QStringLiteral("Warnung"));
    }

    // Covers the second lookup in translateIn(), which uses the window's object name as context.
    void translateWindowFindsTextsUnderTheFormsName() {
        QDialog form;
        form.setObjectName(QStringLiteral("MountForm")); // what uic's setupUi sets
        auto* readOnly = new QPushButton(QStringLiteral("Mount as read only"), &form);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), &form);
        QDialog other;
        // This dialog has no object name, so only the shared context is searched and the text
        // stays English.
        auto* elsewhere = new QPushButton(QStringLiteral("Mount as read only"), &other);
        auto t = translator();
        QVERIFY(t->load(QStringLiteral(VX_FORM_TEXTS)));
        t->translateWindow(&form, 1, 0);
        t->translateWindow(&other, 1, 0);
        QCOMPARE(readOnly->text(), QStringLiteral("Schreibgeschützt einbinden"));
        QCOMPARE(cancel->text(), QStringLiteral("Abbrechen"));
        // Only that form's texts: the same words in another window are not the form's.
        QCOMPARE(elsewhere->text(), QStringLiteral("Mount as read only"));
        // translate() passes no context at all, so a form's own text is not found through it.
        QCOMPARE(t->translate(QStringLiteral("Mount as read only")), QStringLiteral("Mount as read only"));
    }

    // Menus are walked through their actions: the bar at depth 0, "Help" at depth 1 and its
    // submenu at depth 2.
    void translateMenuWalksSubmenus() {
        QMenuBar bar;
        QMenu* help = bar.addMenu(QStringLiteral("Help"));
        QAction* cancel = help->addAction(QStringLiteral("Cancel"));
        // A separator in the middle checks that the walk skips it and still reaches the submenu
        // after it.
        help->addSeparator();
        QMenu* sub = help->addMenu(QStringLiteral("Warning"));
        QAction* error = sub->addAction(QStringLiteral("Error"));
        auto t = translator();
        QVERIFY(t->load(germanFile()));
        t->translateMenu(&bar);
        // A menu's title is the text of the action that opens it, so translating the bar's actions
        // changes the title.
        QCOMPARE(help->title(), QStringLiteral("Hilfe"));
        QCOMPARE(cancel->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(sub->title(), QStringLiteral("Warnung"));
        QCOMPARE(error->text(), QStringLiteral("Fehler"));
        t->unload();
        t->translateMenu(&bar);
        QCOMPARE(error->text(), QStringLiteral("Error"));
        QCOMPARE(help->title(), QStringLiteral("Help"));
    }

    void factoryHandsOutCountedReferences() {
        ITranslator* a = nullptr;
        ITranslator* b = nullptr;
        QVERIFY(getToralFactory()->getTranslator(&a));
        QVERIFY(getToralFactory()->getTranslator(&b));
        QCOMPARE(a, b); // one translator per process
        // Holds whichever side is evaluated first. From a count of 3, addRef() gives 4 and
        // release() then 3, plus 1 is 4; the other way round release() gives 2, plus 1 is 3, and
        // addRef() gives 3.
        QCOMPARE(a->addRef(), a->release() + 1);
        // Both references are given back; the factory's own one keeps the translator alive for the
        // tests that follow.
        a->release();
        b->release();
        // A null target is refused before a reference is added, so nothing leaks.
        QVERIFY(!getToralFactory()->getTranslator(nullptr));
    }

    void taskRunnerRunsStepsInOrderOnAWorkerThread() {
        ITaskRunner* runner = nullptr;
        QVERIFY(getToralFactory()->createTaskRunner(&runner));
        Ref<ITaskRunner> hold(runner);
        std::vector<int> order;
        // Filled on the worker and compared after run() returns, when no step is running any more.
        std::vector<bool> onGui;
        int seenPos = -1;
        QString seenCaption;
        QString seenText;
        runner->addStep(QStringLiteral("First"), [&](IBuilder& b) {
            order.push_back(1);
            onGui.push_back(QThread::currentThread() == qApp->thread());
            b.setText(QStringLiteral("half way"));
            b.setPos(40);
            // Widgets may be read only on the GUI thread. The checks also count on the text and
            // position queued above having reached the window before this code runs.
            b.runOnGui([&] {
                QWidget* w = b.getWindow();
                seenPos = w->findChild<QProgressBar*>(QStringLiteral("progress"))->value();
                seenCaption = w->findChild<QLabel*>(QStringLiteral("stepCaption"))->text();
                seenText = w->findChild<QLabel*>(QStringLiteral("stepText"))->text();
                vx::testing::saveScreenshot(w, QStringLiteral("task-runner"));
            });
            return true;
        });
        runner->addStep(QStringLiteral("Second"), [&](IBuilder& b) {
            order.push_back(2);
            onGui.push_back(QThread::currentThread() == qApp->thread());
            // On a worker this processes no events and returns 1 as long as nobody has cancelled,
            // so the step succeeds.
            return b.pumpMessages() == 1;
        });
        QCOMPARE(runner->run(nullptr, QStringLiteral("Working")), 1);
        QCOMPARE(order, (std::vector<int>{1, 2}));
        QCOMPARE(onGui, (std::vector<bool>{false, false}));
        QCOMPARE(seenPos, 40);
        QCOMPARE(seenCaption, QStringLiteral("First"));
        QCOMPARE(seenText, QStringLiteral("half way"));
    }

    void taskRunnerStopsAtTheFirstStepThatFails() {
        ITaskRunner* runner = nullptr;
        QVERIFY(getToralFactory()->createTaskRunner(&runner));
        Ref<ITaskRunner> hold(runner);
        bool thirdRan = false;
        runner->addStep(QStringLiteral("1"), [](IBuilder&) { return true; });
        runner->addStep(QStringLiteral("2"), [](IBuilder&) { return false; });
        // The assignment is also the return value: the step would succeed, and leaves its mark if
        // it is ever reached.
        runner->addStep(QStringLiteral("3"), [&](IBuilder&) { return thirdRan = true; });
        // The second step's false makes the result 0 and ends the loop before the third.
        QCOMPARE(runner->run(nullptr, QStringLiteral("Working")), 0);
        QVERIFY(!thirdRan);
    }

    void taskRunnerPassesAStepsExceptionToTheCaller() {
        ITaskRunner* runner = nullptr;
        QVERIFY(getToralFactory()->createTaskRunner(&runner));
        Ref<ITaskRunner> hold(runner);
        // Thrown on the worker, yet it has to come out of run() on the calling thread with its
        // type and message kept.
        runner->addStep(QStringLiteral("Failing"),
                        [](IBuilder&) -> bool { throw std::runtime_error("disk full"); });
        QString what;
        try {
            runner->run(nullptr, QStringLiteral("Working"));
        } catch (const std::runtime_error& e) {
            what = QString::fromLatin1(e.what());
        }
        QCOMPARE(what, QStringLiteral("disk full"));
        // No runner window may stay visible after the exception, or the modal dialog would block
        // the rest of the program.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QVERIFY(!(top->objectName() == QLatin1String("taskRunner") && top->isVisible()));
        }
    }

    void taskRunnerCancelAsksFirst() {
        ITaskRunner* runner = nullptr;
        QVERIFY(getToralFactory()->createTaskRunner(&runner));
        Ref<ITaskRunner> hold(runner);
        runner->setCancelQuestion(QStringLiteral("Stop now?"));
        std::atomic<bool> sawCancel{false};
        runner->addStep(QStringLiteral("Long"), [&](IBuilder& b) {
            // Polls for the cancel as a long step should. The bound of 1000 rounds of 10 ms ends
            // the step after about ten seconds if the cancel never comes.
            for (int i = 0; i < 1000 && !b.isCancelled(); ++i) {
                QThread::msleep(10);
            }
            sawCancel = b.isCancelled();
            return !b.isCancelled();
        });
        // First answer No (nothing happens), then Yes.
        QString asked;
        // run() blocks below, so the clicks are scheduled first; the delay gives the window time
        // to appear.
        QTimer::singleShot(100, qApp, [&asked] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() == QLatin1String("taskRunner") && top->isVisible()) {
                    // The answer is arranged before the click, because click() returns only after
                    // the question box has closed.
                    answerNextBox(QMessageBox::No);
                    top->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
                    answerNextBox(QMessageBox::Yes, &asked);
                    // The No left the flag unset and the button enabled, so the second click asks
                    // again.
                    top->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
                }
            }
        });
        // The step returns false after the cancel, and run() would give 0 for the flag alone too.
        QCOMPARE(runner->run(nullptr, QStringLiteral("Working")), 0);
        QVERIFY(sawCancel);
        QCOMPARE(asked, QStringLiteral("Stop now?"));
    }

    void progressWindowTakesUpdatesFromAWorker() {
        IProgress* progress = nullptr;
        QVERIFY(getToralFactory()->createProgress(&progress, nullptr));
        Ref<IProgress> hold(progress);
        QVERIFY(progress->getWindow()->isVisible());
        const std::int64_t total = std::int64_t{1} << 40; // 1 TB in bytes: far past int
        progress->setCaption(QStringLiteral("Encrypting"));
        progress->runWorker([total](IProgress& p) {
            p.setRange(0, total);
            // Half of 2^40 is 2^39, and 2^39 * 1000 / 2^40 is 500, the value expected of the bar.
            p.setPos(total / 2);
            p.setText(QStringLiteral("file.txt"));
        });
        QWidget* window = progress->getWindow();
        // Can be read straight away, because runWorker() delivers the updates still queued for the
        // window before it returns.
        QCOMPARE(window->findChild<QProgressBar*>(QStringLiteral("progress"))->value(), 500);
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("progressText"))->text(),
                 QStringLiteral("file.txt"));
        QCOMPARE(window->windowTitle(), QStringLiteral("Encrypting"));
        vx::testing::saveScreenshot(window, QStringLiteral("progress-window"));

        QVERIFY(!progress->isCancelled());
        std::atomic<bool> workerSaw{false};
        // The click comes from the GUI thread while the worker loops; the 50 ms delay lets the
        // work start first.
        QTimer::singleShot(50, window, [window] {
            window->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        });
        progress->runWorker([&workerSaw](IProgress& p) {
            // Gives up after about five seconds, so a lost cancel fails the test and does not hang
            // it.
            for (int i = 0; i < 500 && !p.isCancelled(); ++i) {
                QThread::msleep(10);
            }
            workerSaw = p.isCancelled();
        });
        QVERIFY(workerSaw);
        // The cancel is lasting: it still shows after the work has ended, as 0 from
        // pumpMessages().
        QCOMPARE(progress->pumpMessages(), 0);
    }

    // Work that already runs behind another window (the waiting window's worker, say) may
    // open one: the window lives on the GUI thread and the work runs on the asking worker.
    void progressWindowOpenedFromAWorkerLivesOnTheGuiThread() {
        QWidget owner;
        owner.show();
        // Repeated because trouble between threads depends on timing and may not show in a single
        // round.
        for (int round = 0; round < 5; ++round) {
            QThread* windowThread = nullptr;
            std::thread::id caller;
            std::thread::id workedOn;
            bool shown = false;
            int value = -1;
            QPointer<QWidget> window;
            // The empty WorkWindow has no open or close action; it only supplies a worker thread
            // to ask from.
            vx::runOffGuiThread(vx::WorkWindow{}, [&] {
                caller = std::this_thread::get_id();
                IProgress* progress = nullptr;
                if (!getToralFactory()->createProgress(&progress, &owner)) {
                    // Leaves windowThread null, so the comparison after the work fails.
                    return;
                }
                Ref<IProgress> hold(progress);
                progress->setCaption(QStringLiteral("From a worker"));
                window = progress->getWindow();
                windowThread = window->thread();
                progress->runWorker([&](IProgress& p) {
                    workedOn = std::this_thread::get_id();
                    p.setRange(0, 10);
                    // The last position, 10 in a range of 0 to 10, scales to 1000, the full bar.
                    for (int i = 0; i <= 10; ++i) {
                        p.setPos(i);
                        QThread::msleep(5);
                    }
                });
                // Runs while the progress object is still held, so the window must still be there,
                // visible and with the last posted position applied.
                vx::runOnGuiThread([&] {
                    if (QWidget* w = window.data(); w != nullptr) {
                        shown = w->isVisible();
                        value = w->findChild<QProgressBar*>(QStringLiteral("progress"))->value();
                    }
                });
            });
            QCOMPARE(windowThread, QCoreApplication::instance()->thread());
            // Work started from a worker stays on that thread; a second worker is not brought in.
            QVERIFY(workedOn == caller);
            QVERIFY(shown);
            QCOMPARE(value, 1000);
            // The last release happens off the GUI thread, where the window is only marked for
            // deletion. It goes when the GUI event loop gets to it, so this waits.
            QTRY_VERIFY(window.isNull());
        }
    }

    void runnerAndProgressSpeakGerman() {
        // Has to come before the windows are made: they take the text of their Cancel button once,
        // in the constructor.
        QVERIFY(translator()->load(germanFile()));
        ITaskRunner* runner = nullptr;
        QVERIFY(getToralFactory()->createTaskRunner(&runner));
        Ref<ITaskRunner> hold(runner);
        QString cancelText;
        runner->addStep(QStringLiteral("Schritt 1"), [&](IBuilder& b) {
            b.setText(QStringLiteral("/home/user/Dokumente"));
            // The second bar starts hidden, so it must be switched on to appear in the screenshot.
            b.showSubProgress(true);
            b.setSubPos(70);
            b.setPos(25);
            b.runOnGui([&] {
                QWidget* w = b.getWindow();
                cancelText = w->findChild<QPushButton*>(QStringLiteral("cancelButton"))->text();
                vx::testing::saveScreenshot(w, QStringLiteral("task-runner-German"));
            });
            return true;
        });
        QCOMPARE(runner->run(nullptr, QStringLiteral("Vaultex")), 1);
        QCOMPARE(cancelText, QStringLiteral("Abbrechen"));

        IProgress* progress = nullptr;
        QVERIFY(getToralFactory()->createProgress(&progress, nullptr));
        Ref<IProgress> holdProgress(progress);
        progress->setRange(0, 10);
        // Called on the GUI thread, so it acts at once: 3 out of 10 sets the bar to 300 of its
        // 1000 steps.
        progress->setPos(3);
        progress->setText(QStringLiteral("/home/user/Dokumente/brief.txt"));
        // Lets the window lay itself out and paint before the screenshot is taken.
        QApplication::processEvents();
        QCOMPARE(progress->getWindow()->findChild<QPushButton*>(QStringLiteral("cancelButton"))->text(),
                 QStringLiteral("Abbrechen"));
        vx::testing::saveScreenshot(progress->getWindow(), QStringLiteral("progress-window-German"));
    }

    void splashIsPaintedAtOnceAndVanishesByItself() {
        Ref<ISplash> splash(getToralFactory()->createSplash());
        // The refused file leaves the picture empty, so show() falls back on the drawn default.
        QVERIFY(!splash->loadPicture(QStringLiteral("/nonexistent/picture.jpg")));
        splash->show(kSplashShowNow);
        QWidget* window = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() == QLatin1String("splash")) {
                window = top;
            }
        }
        QVERIFY(window != nullptr);
        QVERIFY(window->isVisible());
        vx::testing::saveScreenshot(window, QStringLiteral("splash"));
        splash->finish(kSplashCloseByItself);
        // Half the pause has passed, so the window must still be up; finish() may not close it at
        // once in this mode.
        QTest::qWait(kSplashPauseMs / 2);
        QVERIFY(window->isVisible());
        // The window deletes itself when it closes, so the pointer may dangle. The list is
        // searched for the address first, and isVisible() is called only if it is still there.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::topLevelWidgets().count(window) == 0 || !window->isVisible(),
                                 kSplashPauseMs * 3);
    }
};

// Supplies main() with an application object. The class is declared in a source file, so its moc
// output has to be included after it.
QTEST_MAIN(ToralUtilitiesTest)
#include "ToralUtilitiesTest.moc"
