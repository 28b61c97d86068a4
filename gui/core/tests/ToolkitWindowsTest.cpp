/*
 * Qt Test suite for the toolkit's message boxes, waiting windows and language switching, run
 * against real widgets. Boxes are either built and inspected without being run, answered from a
 * queue set up beforehand, or clicked by a polling timer while they wait for input. Tests with a
 * worker thread hand it a lambda and then check which thread did the work and what came back. The
 * message log and the loaded language are shared by the whole process, so they are reset after
 * each test.
 */
#include "gui/core/Language.h"
#include "gui/core/MessageBox.h"
#include "gui/core/WaitingWindow.h"
#include "support/RefCounted.h"
#include "support/widgets/GuiThread.h"
#include "support/widgets/Tr.h"
#include "support/widgets/testing/Screenshot.h"
#include "support/widgets/testing/WidgetLookup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

using namespace vx::gui;

namespace {

// The factory hands the translator out through a raw pointer, which the Ref then holds. Tests load
// a language through one call and unload it through another, so they count on each call reaching
// the same translator.
ToralUtilities::Ref<ToralUtilities::ITranslator> translator() {
    ToralUtilities::ITranslator* t = nullptr;
    ToralUtilities::getToralFactory()->getTranslator(&t);
    return ToralUtilities::Ref<ToralUtilities::ITranslator>(t);
}

// Presses `button` on the next message box that shows up, remembering what it looked like.
struct BoxClicker {
    QString text;
    bool onGuiThread = false;
    // Must be called before the box opens, because opening it blocks the caller. The timer goes on
    // firing in the event loop that serves the box. The lambda writes into this object, so the
    // clicker has to outlive the first box that appears.
    void arm(QMessageBox::StandardButton button) {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, button] {
            // The text and thread are read before the click, since the click ends the box. The
            // timer is released with deleteLater because this code runs inside that timer's own
            // signal.
            if (QMessageBox* box = vx::testing::visibleTopLevel<QMessageBox>()) {
                text = box->text();
                onGuiThread = box->thread() == qApp->thread();
                box->button(button)->click();
                poll->deleteLater();
            }
        });
        poll->start(20);
    }
};

// Looks for an exact match and stops at the first one, so a single pixel is enough. Blended edge
// pixels do not count; the colour has to appear unmixed somewhere.
bool hasColour(const QImage& image, const QColor& colour) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == colour) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Qt Test runs the private slots as tests. The class has no fields, so whatever one test could
// pass on to the next lives in the toolkit itself.
class ToolkitWindowsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, also after a failed check.
    // A failed check returns from its test at once, so a test that stops with German loaded still
    // leaves English for the next one.
    void cleanup() {
        clearMessageLog();
        translator()->unload();
    }

    // Supplies the rows for the test of the same name without the suffix. Each row gives the
    // flags, the expected icon and the number of buttons: kYesNo without an icon flag, for
    // example, must give the warning icon and 2 buttons. The column types have to match those in
    // QFETCH.
    void messageBoxIconsAndButtons_data() {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::newRow("no icon gets the warning") << mb::kOk << int(QMessageBox::Warning) << 1;
        QTest::newRow("yes/no, no icon") << mb::kYesNo << int(QMessageBox::Warning) << 2;
        QTest::newRow("error") << (mb::kOk | mb::kIconError) << int(QMessageBox::Critical) << 1;
        QTest::newRow("question") << (mb::kYesNoCancel | mb::kIconQuestion) << int(QMessageBox::Question)
                                  << 3;
        QTest::newRow("information keeps its icon")
            << (mb::kOkCancel | mb::kIconInformation) << int(QMessageBox::Information) << 2;
    }
    void messageBoxIconsAndButtons() {
        QFETCH(unsigned, flags);
        QFETCH(int, icon);
        QFETCH(int, buttons);
        // The box has no parent, so the unique_ptr is its only owner. It is never shown, which is
        // why no answer is needed here.
        std::unique_ptr<QMessageBox> box(
            createMessageBox(nullptr, QStringLiteral("text"), QStringLiteral("caption"), flags, false));
        QCOMPARE(int(box->icon()), icon);
        QCOMPARE(int(box->buttons().size()), buttons);
        QCOMPARE(box->windowTitle(), QStringLiteral("caption"));
    }

    void defaultButtonFollowsTheFlags() {
        std::unique_ptr<QMessageBox> box(createMessageBox(nullptr, QStringLiteral("t"), QStringLiteral("c"),
                                                          mb::kYesNo | mb::kDefaultButton2, false));
        // kYesNo puts Yes first and No second, so kDefaultButton2 must select No. The cast brings
        // both pointers to the same type, as QCOMPARE requires.
        QCOMPARE(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::No));
    }

    // Queued answers stand in for the user: the first call takes Yes and returns true, the second
    // takes No and returns false. Passing true as the third argument shows up in the log as
    // kDefaultButton2 added to the flags.
    void injectedAnswersAreTakenInOrderAndEveryBoxIsLogged() {
        setNextAnswer(mb::kIdYes);
        setNextAnswer(mb::kIdNo);
        QVERIFY(askWarning(nullptr, QStringLiteral("Delete it?")));
        QVERIFY(!askWarning(nullptr, QStringLiteral("Really?"), true));
        const auto shown = shownMessages();
        QCOMPARE(shown.size(), std::size_t{2});
        QCOMPARE(shown[0].caption, QStringLiteral("Warning"));
        QCOMPARE(shown[0].flags, mb::kYesNo | mb::kIconWarning);
        QCOMPARE(shown[1].flags, mb::kYesNo | mb::kIconWarning | mb::kDefaultButton2);
    }

    void highlightedStyleColours() {
        std::unique_ptr<QMessageBox> box(
            createMessageBox(nullptr, QStringLiteral("The medium of disk X: was removed"),
                             QStringLiteral("Error"), mb::kOk | mb::kIconError, true));
        box->show();
        const QImage image = box->grab().toImage();
        // Saved ahead of the colour checks, so there is a picture to look at even when one of them
        // fails.
        vx::testing::saveScreenshot(box.get(), QStringLiteral("messagebox-highlighted"));
        QVERIFY(hasColour(image, QColor(255, 100, 100)));
        QVERIFY(hasColour(image, QColor(0, 0, 100)));
    }

    void messageBoxStylesInBothLanguages() {
        for (const QString& language : {QStringLiteral("English"), QStringLiteral("German")}) {
            // English is what remains with nothing loaded, so only the other language needs a
            // file.
            if (language != QLatin1String("English")) {
                QVERIFY(translator()->load(QDir(LanguageManager::languageFolder()).filePath(language)));
            }
            // Built anew in each pass because vx::tr gives the caption in the language loaded at
            // that moment. Outside the loop, the captions would stay English in the German
            // screenshots.
            const struct {
                const char* name;
                unsigned flags;
                QString caption;
            } styles[] = {
                {"error", mb::kOk | mb::kIconError, vx::tr("Error")},
                {"warning", mb::kYesNo | mb::kIconWarning, vx::tr("Warning")},
                {"question", mb::kYesNoCancel | mb::kIconQuestion, vx::tr("Warning")},
                {"info", mb::kOkCancel | mb::kIconInformation, vx::tr("Open")},
            };
            for (const auto& style : styles) {
                std::unique_ptr<QMessageBox> box(
                    createMessageBox(nullptr, QStringLiteral("Vaultex: %1").arg(QLatin1String(style.name)),
                                     style.caption, style.flags, false));
                box->show();
                vx::testing::saveScreenshot(
                    box.get(), QStringLiteral("messagebox-%1-%2").arg(QLatin1String(style.name), language));
            }
            std::unique_ptr<QMessageBox> box(
                createMessageBox(nullptr, QStringLiteral("?"), QStringLiteral("?"), mb::kYesNo, false));
            const QString yes = box->button(QMessageBox::Yes)->text();
            QCOMPARE(yes,
                     language == QLatin1String("German") ? QStringLiteral("&Ja") : QStringLiteral("&Yes"));
            translator()->unload();
        }
    }

    // The work returns 42 from a worker thread and -1 if it ran on the GUI thread, so the one
    // result proves both the thread and the way back to the caller.
    void waitingWindowShowsWhileWorkRunsOnAWorkerAndReturnsItsResult() {
        QThread* gui = QThread::currentThread();
        bool windowShown = false;
        const int result = runOffGuiThread(waitingWindow(nullptr, QStringLiteral("Mounting...")), [&] {
            // Widgets may only be touched on the GUI thread, so the worker sends the inspection
            // there. That it runs at all also shows the GUI thread still handles events while the
            // work is going on.
            vx::runOnGuiThread([&] {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (auto* w = qobject_cast<WaitingWindow*>(top); w != nullptr && w->isVisible()) {
                        windowShown = w->text() == QLatin1String("Mounting...");
                        // qWait keeps handling events, whereas a plain sleep would block the
                        // thread that moves the bar.
                        QTest::qWait(300); // let the bar run a little before the picture
                        vx::testing::saveScreenshot(w, QStringLiteral("waiting-window"));
                    }
                }
            });
            return QThread::currentThread() == gui ? -1 : 42;
        });
        QCOMPARE(result, 42);
        QVERIFY(windowShown);
    }

    // The exception reaches the caller on the GUI thread, the waiting window gone by then.
    void waitingWindowPassesExceptionsBackAfterItHasClosed() {
        // Both flags start at the failing value, so the test cannot pass if no exception arrives
        // and the catch block is skipped.
        bool thrown = false;
        bool windowLeft = true;
        try {
            runOffGuiThread(waitingWindow(nullptr, QStringLiteral("x")),
                            [] { throw std::runtime_error("engine failed"); });
        } catch (const std::runtime_error& e) {
            thrown = QLatin1String(e.what()) == QLatin1String("engine failed");
            windowLeft =
                std::any_of(QApplication::topLevelWidgets().cbegin(), QApplication::topLevelWidgets().cend(),
                            [](QWidget* w) { return qobject_cast<WaitingWindow*>(w) != nullptr; });
        }
        QVERIFY(thrown);
        QVERIFY(!windowLeft);
    }

    // The GUI thread has to keep its event loop going while the worker waits for the answer;
    // otherwise neither the box nor the clicker's timer would run. The click on Yes travels back
    // through the worker as kIdYes.
    void messageBoxFromAWorkerRunsOnTheGuiThread() {
        BoxClicker clicker;
        clicker.arm(QMessageBox::Yes);
        const int answer = runOffGuiThread(waitingWindow(nullptr, QStringLiteral("Working...")), [] {
            return messageBoxFor(nullptr, QStringLiteral("Overwrite?"), QStringLiteral("Warning"),
                                 mb::kYesNo);
        });
        QCOMPARE(answer, mb::kIdYes);
        QCOMPARE(clicker.text, QStringLiteral("Overwrite?"));
        QVERIFY(clicker.onGuiThread);
    }

    void messageBoxFromATaskStepBelongsToTheRunnerWindow() {
        ToralUtilities::ITaskRunner* runner = nullptr;
        QVERIFY(ToralUtilities::getToralFactory()->createTaskRunner(&runner));
        ToralUtilities::Ref<ToralUtilities::ITaskRunner> hold(runner);
        QWidget* runnerWindow = nullptr;
        QWidget* boxOwner = nullptr;
        auto* poll = new QTimer(this);
        // The parent is read before the click, while the box is certain to exist. The timer fires
        // during run because the open box handles events.
        connect(poll, &QTimer::timeout, this, [&boxOwner] {
            if (QMessageBox* box = vx::testing::visibleTopLevel<QMessageBox>()) {
                boxOwner = box->parentWidget();
                box->button(QMessageBox::No)->click();
            }
        });
        poll->start(20);
        int answer = 0;
        runner->addStep(QStringLiteral("Checking"), [&](ToralUtilities::IBuilder& b) {
            runnerWindow = b.getWindow();
            answer =
                messageBoxFor(b.getWindow(), QStringLiteral("Go on?"), QStringLiteral("Warning"), mb::kYesNo);
            // The click on No makes this step return false, and the run below is then expected to
            // give 0.
            return answer == mb::kIdYes;
        });
        QCOMPARE(runner->run(nullptr, QStringLiteral("Checking")), 0);
        delete poll;
        QCOMPARE(answer, mb::kIdNo);
        // Needed before the comparison: two null pointers would be equal and hide a missing
        // window.
        QVERIFY(runnerWindow != nullptr);
        QCOMPARE(boxOwner, runnerWindow);
    }

    void showWaitingReplacesTheWindowAfterASecond() {
        showWaiting(QStringLiteral("First"));
        // A QPointer turns null when its window is destroyed, so it can still be examined after
        // the replacement.
        QPointer<WaitingWindow> first = currentWaitingWindow();
        QVERIFY(first != nullptr);
        QVERIFY(first.data()->isVisible());
        QElapsedTimer clock;
        clock.start();
        showWaiting(QStringLiteral("Second"));
        // The clock starts after the first window is up, so the second call itself must take at
        // least 1000 ms.
        QVERIFY(clock.elapsed() >= 1000);
        // The old window may be either destroyed already or just hidden; both count as replaced.
        WaitingWindow* stillThere = first.data();
        QVERIFY(stillThere == nullptr || !stillThere->isVisible());
        QCOMPARE(currentWaitingWindow()->text(), QStringLiteral("Second"));
        // It animates while the GUI thread is free.
        const int before = currentWaitingWindow()->bar().end;
        QTest::qWait(200);
        // Compares two positions 200 ms apart, so it relies on the bar's end only growing within
        // that time.
        QVERIFY(currentWaitingWindow()->bar().end > before);
        closeWaiting();
        QVERIFY(currentWaitingWindow() == nullptr);
    }

    // Fills a folder with one working language file and several decoys, then checks what is listed
    // and what can be applied.
    void languageListAndFallbacks() {
        QTemporaryDir dir;
        QVERIFY(QFile::copy(QDir(LanguageManager::languageFolder()).filePath(QStringLiteral("German.qm")),
                            dir.filePath(QStringLiteral("German.qm"))));
        // Has the right extension but useless content. It is listed all the same, as the list goes
        // by file name, and fails only when applied.
        QFile damaged(dir.filePath(QStringLiteral("Aardvark.qm")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("not a language");
        damaged.close();
        QFile other(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        // A directory with a matching name must not be listed, nor must a file inside a subfolder.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("French.qm")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        QVERIFY(QFile::copy(dir.filePath(QStringLiteral("German.qm")),
                            dir.filePath(QStringLiteral("sub/German.qm"))));

        LanguageManager languages(translator().get(), dir.path());
        // English comes first although Aardvark sorts ahead of it; the names found in the folder
        // follow in order.
        QCOMPARE(languages.languages(), (QStringList{QStringLiteral("English"), QStringLiteral("Aardvark"),
                                                     QStringLiteral("German")}));

        // The order matters: Aardvark comes right after German, so its "Cancel" shows that a
        // failed load falls back to English instead of keeping the previous language. sub/German
        // is refused although that file exists, because a name must not contain a path.
        const struct {
            const char* name;
            bool loads;
            const char* cancel;
        } cases[] = {
            {"German", true, "Abbrechen"},   {"English", true, "Cancel"},      {"German", true, "Abbrechen"},
            {"Aardvark", false, "Cancel"},   {"Klingon", false, "Cancel"},     {"../German", false, "Cancel"},
            {"sub/German", false, "Cancel"}, {"sub\\German", false, "Cancel"}, {".qm", false, "Cancel"},
            {"", false, "Cancel"},
        };
        QStringList applied;
        connect(&languages, &LanguageManager::languageApplied, this,
                [&applied](const QString& name) { applied << name; });
        for (const auto& c : cases) {
            QCOMPARE(languages.applyLanguage(QString::fromUtf8(c.name)), c.loads);
            QCOMPARE(vx::tr("Cancel"), QString::fromUtf8(c.cancel));
            QCOMPARE(languages.current(), c.loads ? QString::fromUtf8(c.name) : QStringLiteral("English"));
        }
        // The signal is expected once per call, including the calls that fail and fall back to
        // English.
        QCOMPARE(applied.size(), int(std::size(cases)));
    }

    void selectLanguageStoresOnlyAChange() {
        LanguageManager languages(translator().get(), LanguageManager::languageFolder());
        QStringList stored;
        languages.setStoreFunction([&stored](const QString& name) { stored << name; });
        QVERIFY(languages.selectLanguage(QStringLiteral("German")));
        // Choosing the current language again succeeds but stores nothing, so the list below holds
        // German once.
        QVERIFY(languages.selectLanguage(QStringLiteral("German")));
        QVERIFY(!languages.selectLanguage(QStringLiteral("a/b")));
        QCOMPARE(stored, QStringList{QStringLiteral("German")});
        // The German unit is still in use after "a/b" was refused. Unlike applyLanguage, a refused
        // selection leaves the current language alone.
        QCOMPARE(sizeTextShown(10), QStringLiteral("10 Bytes"));

        QMenu menu;
        languages.buildLanguageMenu(&menu);
        const auto items = menu.actions();
        // English, a separator and German: the count holds while German is the only language file
        // in the folder.
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0]->text(), QStringLiteral("English"));
        QVERIFY(items[1]->isSeparator());
        QCOMPARE(items[2]->text(), QStringLiteral("German"));
        QVERIFY(items[2]->isChecked() && !items[0]->isChecked());
        // Triggering the action does what a user's click would, so the menu must both switch the
        // language and store it.
        items[0]->trigger();
        QCOMPARE(languages.current(), QStringLiteral("English"));
        QCOMPARE(stored.last(), QStringLiteral("English"));
        QCOMPARE(sizeTextShown(10), QStringLiteral("10 bytes"));
    }
};

// Generates main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(ToolkitWindowsTest)
#include "ToolkitWindowsTest.moc"
