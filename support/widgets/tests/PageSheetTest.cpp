/*
 * Checks the order in which a PageSheet calls its page handler, in wizard mode with Back and Next
 * and in tab mode. RecordingHandler writes the calls it gets into a log and can be told to refuse
 * some of them; perform turns a string of letters and digits into clicks and page changes. The
 * table-driven test joins the log into one line and compares it, the final page and the dialog
 * result with the row. Further tests cover buttons, captions, layout, translated texts and the
 * events that pages pass on to the handler.
 */
#include "support/widgets/PageSheet.h"

#include "support/widgets/testing/Screenshot.h"
#include "support/widgets/tests/SupportWidgetsTests.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

namespace vx::support {
namespace {

// Writes every call into one line, e.g. "init0 activate0 leave0 kill0 init1 activate1".
class RecordingHandler final : public IPageHandler {
public:
    QStringList log;
    // Pages count from 0, so -1 matches none of them and nothing is refused by default.
    int refuseLeave = -1;    // page whose onLeavePage says no
    int refuseActivate = -1; // page whose onActivatePage says no
    int refuseKill = -1;     // page whose onKillPage says no
    bool refuseFinish = false;
    // The two counters below go up only for events of this type. Pages also receive layout, paint
    // and focus events, which would make the totals unpredictable.
    QEvent::Type watched = QEvent::User;
    int messages = 0;
    int afterMessages = 0;
    bool swallowA = false;

    // The call is logged before the answer is given, so a refused call still shows up as the last
    // entry of its step.
    bool onLeavePage(int page, QWidget*) override {
        log << QStringLiteral("leave%1").arg(page);
        return page != refuseLeave;
    }
    void onInitPage(int page, QWidget*) override { log << QStringLiteral("init%1").arg(page); }
    bool onActivatePage(int page, QWidget*) override {
        log << QStringLiteral("activate%1").arg(page);
        return page != refuseActivate;
    }
    bool onKillPage(int page, QWidget*) override {
        log << QStringLiteral("kill%1").arg(page);
        return page != refuseKill;
    }
    bool onFinish() override {
        log << QStringLiteral("finish");
        return !refuseFinish;
    }
    void onCancel() override { log << QStringLiteral("cancel"); }
    // Counts the event but answers false, so it does not claim it and the call after the message
    // still follows.
    bool onPageMessage(int, QWidget*, QEvent* event) override {
        messages += event->type() == watched ? 1 : 0;
        return false;
    }
    void onAfterMessage(int, QWidget*, QEvent* event) override {
        afterMessages += event->type() == watched ? 1 : 0;
    }
    bool onPreTranslate(int, QWidget*, QEvent* event) override {
        if (!swallowA || event->type() != QEvent::KeyPress) {
            return false;
        }
        // The cast is valid because the type was found to be KeyPress just above. Key releases and
        // other keys are let through.
        return static_cast<QKeyEvent*>(event)->key() == Qt::Key_A;
    }
};

// The page is made without a parent, while the label and the edit belong to the page. Each edit
// has the same object name, so look it up from its own page and not from the sheet.
QWidget* makePage(const QString& text) {
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(text, page));
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QStringLiteral("edit"));
    layout->addWidget(edit);
    return page;
}

// No page id is given here; the tests then address these pages as 0, 1, 2 in the order they were
// added.
void addPages(PageSheet& sheet, int count) {
    for (int i = 0; i < count; ++i) {
        sheet.addPage(makePage(QStringLiteral("Page %1").arg(i)), QStringLiteral("Title %1").arg(i));
    }
}

// Runs the actions on a shown sheet: n next, b back, f finish, a apply, c cancel, x close
// box, 0-9 make that page current.
void perform(PageSheet& sheet, const QString& actions) {
    for (const QChar action : actions) {
        switch (action.toLatin1()) {
        case 'n':
            sheet.button(PageSheet::Button::Next)->click();
            break;
        case 'b':
            sheet.button(PageSheet::Button::Back)->click();
            break;
        case 'f':
            sheet.button(PageSheet::Button::Finish)->click();
            break;
        case 'a':
            sheet.button(PageSheet::Button::Apply)->click();
            break;
        // The letter o presses OK, which the tab rows use.
        case 'o':
            sheet.button(PageSheet::Button::Ok)->click();
            break;
        case 'c':
            sheet.button(PageSheet::Button::Cancel)->click();
            break;
        case 'x':
            sheet.close();
            break;
        default:
            // In tab mode the tab widget itself is switched, as a user's click would do, so the
            // sheet has to react to a change that has already happened. A wizard has no tabs and
            // is asked directly.
            if (sheet.isWizard()) {
                sheet.setCurrentPage(action.digitValue());
            } else {
                sheet.findChild<QTabWidget*>(QStringLiteral("pages"))->setCurrentIndex(action.digitValue());
            }
        }
    }
}

} // namespace

class PageSheetTest : public QObject {
    Q_OBJECT

private slots:
    void callSequences_data() {
        // The first five columns are the input, the last three the outcome: the calls in order,
        // the page that is current at the end, and the dialog's finish code, 1 for accepted and 0
        // for rejected.
        QTest::addColumn<bool>("wizard");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<int>("refuseLeave");
        QTest::addColumn<int>("refuseActivate");
        QTest::addColumn<bool>("refuseFinish");
        QTest::addColumn<QString>("log");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("result"); // -1 still open

        // Each Next gives leave and kill on the old page, then init and activate on the new one.
        // Finish asks page 2 to leave and then calls finish, with no kill.
        QTest::newRow("wizard: through to finish")
            << true << "nnf" << -1 << -1 << false
            << "init0 activate0 leave0 kill0 init1 activate1 leave1 kill1 init2 activate2 leave2 finish" << 2
            << 1;
        // Going back gives kill1 and activate0 with no leave1. When page 1 is entered again there
        // is no second init1, only activate1.
        QTest::newRow("wizard: back never asks, init once")
            << true << "nbn" << -1 << -1 << false
            << "init0 activate0 leave0 kill0 init1 activate1 kill1 activate0 leave0 kill0 activate1" << 1
            << -1;
        // The second Next ends at leave1: no kill1 follows and page 2 is never initialised.
        QTest::newRow("wizard: leave refused keeps the page")
            << true << "nn" << 1 << -1 << false << "init0 activate0 leave0 kill0 init1 activate1 leave1" << 1
            << -1;
        // The refusal by page 2 comes before finish, so finish is not called at all and the result
        // stays -1.
        QTest::newRow("wizard: leave refused on finish keeps it open")
            << true << "nnf" << 2 << -1 << false
            << "init0 activate0 leave0 kill0 init1 activate1 leave1 kill1 init2 activate2 leave2" << 2 << -1;
        QTest::newRow("wizard: finish refused keeps it open")
            << true << "nnf" << -1 << -1 << true
            << "init0 activate0 leave0 kill0 init1 activate1 leave1 kill1 init2 activate2 leave2 finish" << 2
            << -1;
        // Page 0 has already had its leave and kill when page 1 refuses. The sheet goes back to
        // page 0 without a second activate0.
        QTest::newRow("wizard: activate refused stays")
            << true << "n" << -1 << 1 << false << "init0 activate0 leave0 kill0 init1 activate1" << 0 << -1;
        // Cancel asks no page for permission: neither leave nor kill comes before it.
        QTest::newRow("wizard: cancel once")
            << true << "nc" << -1 << -1 << false << "init0 activate0 leave0 kill0 init1 activate1 cancel" << 1
            << 0;
        // The second close meets a sheet that is already closed and must not log another cancel.
        QTest::newRow("wizard: close box cancels once")
            << true << "xx" << -1 << -1 << false << "init0 activate0 cancel" << 0 << 0;
        // Changing tabs gives kill on the old page but never leave. The second visit to page 2
        // activates it without a new init.
        QTest::newRow("tabs: switching")
            << false << "202" << -1 << -1 << false
            << "init0 activate0 kill0 init2 activate2 kill2 activate0 kill0 activate2" << 2 << -1;
        // Apply calls leave and finish for page 1 alone, and the sheet stays open. Page 0 is not
        // asked again, although it was visited.
        QTest::newRow("tabs: apply asks the current page")
            << false << "1a" << -1 << -1 << false << "init0 activate0 kill0 init1 activate1 leave1 finish"
            << 1 << -1;
        QTest::newRow("tabs: ok applies and closes")
            << false << "o" << -1 << -1 << false << "init0 activate0 leave0 finish" << 0 << 1;
        QTest::newRow("tabs: ok refused stays open")
            << false << "o" << 0 << -1 << false << "init0 activate0 leave0" << 0 << -1;
        // The tab has already moved to page 1 when activation is refused, so the sheet has to move
        // it back to 0.
        QTest::newRow("tabs: activate refused goes back")
            << false << "1" << -1 << 1 << false << "init0 activate0 kill0 init1 activate1" << 0 << -1;
    }
    void callSequences() {
        QFETCH(bool, wizard);
        QFETCH(QString, actions);
        QFETCH(int, refuseLeave);
        QFETCH(int, refuseActivate);
        QFETCH(bool, refuseFinish);
        QFETCH(QString, log);
        QFETCH(int, page);
        QFETCH(int, result);
        // Declared before the sheet, which is given its address, so that it is destroyed after the
        // sheet.
        RecordingHandler handler;
        handler.refuseLeave = refuseLeave;
        handler.refuseActivate = refuseActivate;
        handler.refuseFinish = refuseFinish;
        PageSheet sheet(&handler, wizard, QStringLiteral("Sheet"));
        addPages(sheet, 3);
        // Keeps -1 unless the finished signal arrives, and that is how a row tells that the sheet
        // is still open.
        int finished = -1;
        connect(&sheet, &QDialog::finished, this, [&finished](int code) { finished = code; });
        sheet.show();
        perform(sheet, actions);
        // Comparing the whole line catches a call that is absent, extra or out of order.
        QCOMPARE(handler.log.join(QLatin1Char(' ')), log);
        QCOMPARE(sheet.currentPage(), page);
        QCOMPARE(finished, result);
        if (!wizard) {
            // The visible tab and the sheet's own idea of the current page could drift apart after
            // a refused activation, so both are compared.
            QCOMPARE(sheet.findChild<QTabWidget*>(QStringLiteral("pages"))->currentIndex(), page);
        }
    }

    void wizardButtonsAndCaption() {
        RecordingHandler handler;
        PageSheet sheet(&handler, true, QStringLiteral("Create"));
        addPages(sheet, 3);
        sheet.show();
        auto* back = sheet.button(PageSheet::Button::Back);
        auto* next = sheet.button(PageSheet::Button::Next);
        auto* finish = sheet.button(PageSheet::Button::Finish);
        // One entry per page: Back is disabled on the first page, and Finish takes the place of
        // Next on the last. In a wizard the caption is the title of the current page.
        const struct {
            bool backEnabled, nextShown, finishShown;
            const char* caption;
        } expected[] = {
            {false, true, false, "Title 0"}, {true, true, false, "Title 1"}, {true, false, true, "Title 2"}};
        for (int i = 0; i < 3; ++i) {
            // The first round checks the sheet as it opens; Next is clicked before the later
            // rounds only.
            if (i > 0) {
                next->click();
            }
            QCOMPARE(back->isEnabled(), expected[i].backEnabled);
            QCOMPARE(next->isVisible(), expected[i].nextShown);
            QCOMPARE(finish->isVisible(), expected[i].finishShown);
            QCOMPARE(sheet.windowTitle(), QString::fromLatin1(expected[i].caption));
            // Each page is laid out when it is shown (its layout sees the page's events).
            QApplication::processEvents();
            auto* edit = sheet.pageWindow(i)->findChild<QLineEdit*>(QStringLiteral("edit"));
            QVERIFY(edit->isVisible());
            QVERIFY2(edit->width() > 200, qPrintable(QString::number(edit->width())));
            vx::testing::saveScreenshot(&sheet, QStringLiteral("pagesheet-wizard-%1").arg(i));
        }
        // The page follows the sheet's size.
        auto* edit = sheet.pageWindow(2)->findChild<QLineEdit*>(QStringLiteral("edit"));
        const int before = edit->width();
        sheet.resize(sheet.width() + 200, sheet.height());
        QApplication::processEvents();
        // The added 200 pixels must go entirely to the edit, which shows that the page and its
        // layout grow along with the sheet.
        QCOMPARE(edit->width(), before + 200);
        // Help only when every page has help.
        QVERIFY(!sheet.button(PageSheet::Button::Help)->isVisible());
    }

    void tabModeKeepsTheSheetCaption() {
        RecordingHandler handler;
        PageSheet sheet(&handler, false, QStringLiteral("Options"));
        sheet.addPage(makePage(QStringLiteral("General")), QStringLiteral("General"), -1, QIcon(), true);
        // This page has id 7 but sits at tab index 1, so the checks below would notice if ids and
        // positions were mixed up.
        sheet.addPage(makePage(QStringLiteral("Hot keys")), QStringLiteral("Hot keys"), 7, QIcon(), true);
        sheet.show();
        QCOMPARE(sheet.windowTitle(), QStringLiteral("Options"));
        QVERIFY(sheet.button(PageSheet::Button::Help)->isVisible());
        QCOMPARE(sheet.findChild<QTabWidget*>(QStringLiteral("pages"))->tabText(1),
                 QStringLiteral("Hot keys"));
        // The argument is the page id, not the tab index, and currentPage gives the same id back.
        QVERIFY(sheet.setCurrentPage(7));
        QCOMPARE(sheet.currentPage(), 7);
        vx::testing::saveScreenshot(&sheet, QStringLiteral("pagesheet-tabs"));
    }

    void screenshotsInGerman() {
        QTranslator german;
        QVERIFY(german.load(
            QDir(qEnvironmentVariable("VAULTEX_LANG_DIR")).filePath(QStringLiteral("German.qm"))));
        // Installed before the sheets are built, so that their button texts are German from the
        // start. The captions and page titles come from the test itself.
        QCoreApplication::installTranslator(&german);
        RecordingHandler handler;
        PageSheet wizard(&handler, true, QStringLiteral("Assistent"));
        addPages(wizard, 3);
        wizard.show();
        wizard.next();
        QCOMPARE(wizard.button(PageSheet::Button::Next)->text(), QStringLiteral("&Weiter >"));
        vx::testing::saveScreenshot(&wizard, QStringLiteral("pagesheet-wizard-German"));
        wizard.next();
        vx::testing::saveScreenshot(&wizard, QStringLiteral("pagesheet-wizard-last-German"));
        PageSheet tabs(&handler, false, QStringLiteral("Optionen"));
        addPages(tabs, 2);
        tabs.show();
        QCOMPARE(tabs.button(PageSheet::Button::Apply)->text(), QStringLiteral("Ü&bernehmen"));
        vx::testing::saveScreenshot(&tabs, QStringLiteral("pagesheet-tabs-German"));
        QCoreApplication::removeTranslator(&german);
    }

    void pageEventsReachTheHandler() {
        RecordingHandler handler;
        handler.swallowA = true;
        PageSheet sheet(&handler, true, QStringLiteral("Sheet"));
        addPages(sheet, 2);
        sheet.show();
        QWidget* page = sheet.pageWindow(0);
        // This type equals the default of the handler's watched field, so exactly this event is
        // counted.
        QEvent custom(QEvent::User);
        // sendEvent delivers the event before it returns, so both counters can be checked right
        // away.
        QCoreApplication::sendEvent(page, &custom);
        QCOMPARE(handler.messages, 1);
        QCOMPARE(handler.afterMessages, 1);
        auto* edit = page->findChild<QLineEdit*>(QStringLiteral("edit"));
        // The handler sees a key press before the edit does and swallows the A, so "bab" arrives
        // as "bb".
        QTest::keyClicks(edit, QStringLiteral("bab"));
        QCOMPARE(edit->text(), QStringLiteral("bb"));
        PageSheet::setToolTip(edit, QStringLiteral("Path to container"));
        QCOMPARE(edit->toolTip(), QStringLiteral("Path to container"));
    }
};

} // namespace vx::support

QObject* vx::support::testing::pageSheetTest() {
    // One object serves all calls and stays alive until the program ends; the caller only borrows
    // it.
    static PageSheetTest test;
    return &test;
}

#include "PageSheetTest.moc"
