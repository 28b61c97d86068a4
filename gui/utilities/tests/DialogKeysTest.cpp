// Every dialog of the program answers Enter with its positive action and Escape by closing.

#include "app/tools/HeaderBackup.h"
#include "gui/core/CChangePasswordDlg.h"
#include "gui/core/CPasswordDlg.h"
#include "gui/core/CPasswordWithKeyFileDlg.h"
#include "gui/core/CSelectDriveDlg.h"
#include "gui/core/MountContainerDlg.h"
#include "gui/core/OrganizeFavoritesDlg.h"
#include "gui/tools/CGenerateKeyDlg.h"
#include "gui/tools/CStaticKey.h"
#include "gui/tools/CreationWizard.h"
#include "gui/tools/HeaderBackupWizard.h"
#include "gui/utilities/CPasswordsGeneratorDlg.h"
#include "gui/utilities/CTextEncoderDlg.h"
#include "gui/utilities/CWipeManagerDlg.h"
#include "libs/MountEngine/testing/FakeDesktopEngine.h"
#include "support/widgets/FolderBrowser.h"
#include "support/widgets/InputBox.h"
#include "support/widgets/PageSheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

using namespace vx;
using namespace vx::gui;

namespace {

// Bound by reference, so the mount dialog's context uses the fake's own table and not a copy.
const engine::MountEngineFunctions& kApi = vx::gui::testing::fakeEngineFunctions();

// The button a press of Enter clicks, as QDialog decides: the focused push button when it
// is an auto-default one, else the visible default button.
QPushButton* enterButton(QDialog& dialog) {
    // With the focus in an edit field the cast gives null, and the choice falls to the default
    // button below.
    if (auto* focused = qobject_cast<QPushButton*>(dialog.focusWidget());
        focused != nullptr && focused->autoDefault() && focused->isEnabled()) {
        return focused;
    }
    // The search also covers nested pages, so a default button on a page that is not showing has
    // to be ruled out by its visibility.
    for (auto* button : dialog.findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

// Gives null when no push button has that name; the callers compare or check the result, so a
// renamed button fails the test.
QPushButton* byName(QDialog& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

// Null both for a dialog without a button box and for a box without OK.
QPushButton* okOfBox(QDialog& dialog) {
    auto* box = dialog.findChild<QDialogButtonBox*>();
    return box != nullptr ? box->button(QDialogButtonBox::Ok) : nullptr;
}

// Two empty pages.
struct TwoPages {
    explicit TwoPages(bool wizard) : sheet(&handler, wizard, QStringLiteral("Sheet")) {
        sheet.addPage(new QWidget, QStringLiteral("One"));
        sheet.addPage(new QWidget, QStringLiteral("Two"));
    }
    // Must stay above the sheet: members are built in this order and destroyed in reverse, so the
    // handler outlives the sheet that holds its address.
    support::PageHandlerBase handler;
    support::PageSheet sheet;
};

// Where Tab goes wrong in `dialog`: the controls Tab reaches, in its order, must follow the
// reading order of the layout (rows from the top, left to right within a row).
QStringList tabOrderProblems(QDialog& dialog) {
    QList<QWidget*> chain;
    // The focus chain is a ring through the dialog, so coming back to the dialog ends the walk.
    // The contains test also ends it if the ring returns to a control already collected.
    for (QWidget* w = dialog.nextInFocusChain(); w != &dialog && !chain.contains(w);
         w = w->nextInFocusChain()) {
        // Leaves out what Tab skips: controls without tab focus, hidden or disabled ones, such as
        // those on a page not showing, and widgets that belong to a window of their own.
        if ((w->focusPolicy() & Qt::TabFocus) != 0 && w->isVisibleTo(&dialog) && w->isEnabled() &&
            w->window() == &dialog) {
            chain << w;
        }
    }
    // Tab goes round: start the round at the first control of the reading order.
    const auto place = [&dialog](QWidget* w) { return w->mapTo(&dialog, QPoint(0, 0)); };
    // Smallest top edge first, then smallest left edge. An empty chain gives end(), which the
    // rotation accepts, and no problems are reported.
    const auto first = std::min_element(chain.begin(), chain.end(), [&place](QWidget* a, QWidget* b) {
        return std::pair(place(a).y(), place(a).x()) < std::pair(place(b).y(), place(b).x());
    });
    // Only the starting point changes, not the order: C, A, B with A at the top left becomes A, B,
    // C.
    std::rotate(chain.begin(), first, chain.end());
    QStringList problems;
    // Neighbours are compared in pairs, so the step from the last control back to the first is not
    // counted as a problem.
    for (qsizetype i = 1; i < chain.size(); ++i) {
        const QRect a(chain[i - 1]->mapTo(&dialog, QPoint(0, 0)), chain[i - 1]->size());
        const QRect b(chain[i]->mapTo(&dialog, QPoint(0, 0)), chain[i]->size());
        // Controls share a row when their heights overlap, since a row's controls need not line up
        // exactly. One at y 100 and 30 high overlaps one at y 104 and 20 high, so their left edges
        // are compared; with the second at y 140 the top edges are.
        const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
        const bool inOrder = sameRow ? b.left() >= a.left() : b.top() >= a.top();
        if (!inOrder) {
            problems << chain[i - 1]->objectName() + QStringLiteral(" -> ") + chain[i]->objectName();
        }
    }
    return problems;
}

} // namespace

// QtTest runs each private slot as a test of its own, so a new test only needs to be declared as
// one here.
class DialogKeysTest : public QObject {
    Q_OBJECT
private slots:
    void enterPressesThePositiveButtonAndEscapeCloses();
    void enterTakesAGeneratedKey();
};

void DialogKeysTest::enterPressesThePositiveButtonAndEscapeCloses() {
    // These objects are handed to the dialogs below and are declared first so that they outlive
    // them.
    QTemporaryDir dir;
    vx::gui::testing::FakeDesktopEngine engine;
    Settings settings;
    const MountContext context{engine, kApi, settings};
    // Only a path: the test creates no file there.
    const QString container = dir.filePath(QStringLiteral("a.vxc"));
    TwoPages wizard(true);
    TwoPages tabs(false);
    tools::CreationWizard creation(nullptr, engine, settings);
    const auto headerKey =
        tools::headerBackupKey(nullptr, engine::testing::FakeDriveControl::kTestIterations);
    // A failed QVERIFY leaves the test function, so the key is not dereferenced below when it is
    // null. The key is also declared before the task and so outlives it.
    QVERIFY(headerKey != nullptr);
    tools::HeaderBackupTask headerBackup(nullptr, true, *headerKey);

    // A case names the dialog for failure messages, says how to get it and finds the button Enter
    // should press. The dialog is made only when its turn comes in the loop.
    struct Case {
        const char* name;
        std::function<QDialog*()> make;
        std::function<QPushButton*(QDialog&)> positive;
    };
    // Declared after everything the dialogs were given, so the dialogs are destroyed first. They
    // are kept, hidden, until the test ends.
    std::vector<std::unique_ptr<QDialog>> owned;
    // Only for dialogs created with new. The sheets of the wizards and tabs belong to their own
    // objects and would be deleted twice if they were passed through here.
    const auto own = [&owned](QDialog* dialog) {
        owned.emplace_back(dialog);
        return dialog;
    };
    const Case cases[] = {
        {"password", [&] { return own(new CPasswordDlg); }, okOfBox},
        {"password and keyfile", [&] { return own(new CPasswordWithKeyFileDlg); }, okOfBox},
        {"change password", [&] { return own(new CChangePasswordDlg(CChangePasswordDlg::Options{})); },
         okOfBox},
        {"select disk", [&] { return own(new CSelectDriveDlg); },
         [](QDialog& d) { return byName(d, "okButton"); }},
        {"mount", [&] { return own(new MountContainerDlg(context, container, false, false)); }, okOfBox},
        {"organize favorites", [&] { return own(new OrganizeFavoritesDlg({"/a.vxc"})); }, okOfBox},
        {"input box", [&] { return own(new support::InputBox(QStringLiteral("Name"), QStringLiteral("x"))); },
         [](QDialog& d) { return byName(d, "okButton"); }},
        {"folder browser",
         [&] {
             return own(new support::FolderBrowserDialog(QStringLiteral("Open"), {}, dir.path(), nullptr));
         },
         [](QDialog& d) { return byName(d, "okButton"); }},
        {"passwords generator", [&] { return own(new CPasswordsGeneratorDlg); },
         [](QDialog& d) { return byName(d, "closeButton"); }},
        {"text encrypter", [&] { return own(new CTextEncoderDlg(nullptr, 1)); },
         [](QDialog& d) { return byName(d, "encryptButton"); }},
        {"wipe manager", [&] { return own(new CWipeManagerDlg); },
         [](QDialog& d) { return byName(d, "wipeButton"); }},
        {"wizard", [&] { return &wizard.sheet; }, [](QDialog& d) { return byName(d, "nextButton"); }},
        {"tabs", [&] { return &tabs.sheet; }, [](QDialog& d) { return byName(d, "okButton"); }},
        {"creation wizard", [&] { return &creation.sheet(); },
         [](QDialog& d) { return byName(d, "nextButton"); }},
        {"header backup wizard", [&] { return &headerBackup.sheet(); },
         [](QDialog& d) { return byName(d, "nextButton"); }},
    };
    for (const auto& c : cases) {
        QDialog* dialog = c.make();
        dialog->show();
        // Visibility and focus count in the checks below, so the window must really be on screen,
        // and the pending events handled, before they are read.
        QVERIFY2(QTest::qWaitForWindowExposed(dialog), c.name);
        dialog->activateWindow();
        QApplication::processEvents();
        QPushButton* expected = c.positive(*dialog);
        QVERIFY2(expected != nullptr, c.name);
        // The button is worked out and not pressed, so no case sets off its dialog's action.
        // Pointers are compared, so another button with the same text does not pass.
        QPushButton* enter = enterButton(*dialog);
        QVERIFY2(enter == expected,
                 qPrintable(QStringLiteral("%1: Enter presses \"%2\"")
                                .arg(QLatin1String(c.name), enter != nullptr ? enter->text() : QString())));

        // Covers just the page showing when the dialog opens; the other pages of a wizard or tab
        // sheet are hidden and drop out.
        const QStringList tabProblems = tabOrderProblems(*dialog);
        QVERIFY2(tabProblems.isEmpty(),
                 qPrintable(QLatin1String(c.name) + QStringLiteral(": ") + tabProblems.join(", ")));

        QTest::keyClick(dialog, Qt::Key_Escape);
        // Rejected is 0, which is also the result of a dialog that has not finished, so the
        // visibility check is what shows that Escape closed it.
        QVERIFY2(!dialog->isVisible(), c.name);
        QCOMPARE(dialog->result(), static_cast<int>(QDialog::Rejected));
    }
}

void DialogKeysTest::enterTakesAGeneratedKey() {
    tools::CGenerateKeyDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    auto* area = dialog.findChild<tools::CStaticKey*>(QStringLiteral("keyArea"));
    QVERIFY(area != nullptr);
    // The clicks step one pixel at a time, from x 10 to x 65, so no two fall on the same point.
    // The key taken at the end must be 56 bytes long.
    for (int i = 0; i < 56; ++i) {
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(10 + i, 20));
    }
    // Checked before the key press, so a wrong button is reported as such and not only as a dialog
    // that was not accepted.
    QCOMPARE(enterButton(dialog), byName(dialog, "okButton"));
    // Here Enter is really sent, to the control with the focus as for a user. A focused button may
    // take it itself; otherwise it passes up to the dialog, which clicks its default button.
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &dialog,
                    Qt::Key_Return);
    // The dialog was shown without exec(), so its outcome is read from result().
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    QCOMPARE(dialog.key().size(), std::size_t{56});
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DialogKeysTest)
#include "DialogKeysTest.moc"
