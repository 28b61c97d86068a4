/*
 * Drives the folder browser and the input box as a user would, against temporary folder trees.
 * Because these dialogs block their caller, a test first arms a polling timer through whenShown or
 * answerInputBox and then makes the blocking call; the timer finds the window and clicks its
 * buttons. The tests then check the returned values, the selection and what exists on disk. The
 * last test saves pictures in English and German for people to look at.
 */
#include "support/widgets/FolderBrowser.h"

#include "support/widgets/InputBox.h"
#include "support/widgets/testing/Screenshot.h"
#include "support/widgets/tests/SupportWidgetsTests.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <functional>

namespace vx::support {
namespace {

// Runs fn on the first visible top-level window of type T that shows up.
template <class T> void whenShown(std::function<void(T*)> fn) {
    // The timer has to outlive this function, which returns before the window exists, so it
    // belongs to the application object.
    auto* poll = new QTimer(qApp);
    // The function object is captured by value for the same reason. With the timer as context, the
    // connection ends when the timer is deleted.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, fn] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<T*>(top); window != nullptr && window->isVisible()) {
                // The timer is in the middle of its own signal here, so it is only marked for
                // deletion; deleting it directly would destroy the running lambda and its
                // captures.
                poll->deleteLater();
                fn(window);
                return;
            }
        }
    });
    poll->start(20);
}

// Call this before the code that opens the box, as that code does not return until the box is
// answered. It types the text even when it then cancels, so a test can see that typed text is
// dropped.
void answerInputBox(const QString& text, bool ok) {
    whenShown<InputBox>([text, ok](InputBox* box) {
        box->findChild<QLineEdit*>(QStringLiteral("inputEdit"))->setText(text);
        box->findChild<QPushButton*>(ok ? QStringLiteral("okButton") : QStringLiteral("cancelButton"))
            ->click();
    });
}

} // namespace

class FolderBrowserTest : public QObject {
    Q_OBJECT

private slots:
    void inputBoxReturnsTheTextOnOkOnly() {
        InputBox box(QStringLiteral("Enter new folder name"), QStringLiteral("initial"));
        answerInputBox(QStringLiteral("typed"), true);
        QCOMPARE(box.run(), InputBox::kOk);
        QCOMPARE(box.text(), QStringLiteral("typed"));

        InputBox cancelled(QStringLiteral("x"), QStringLiteral("initial"));
        answerInputBox(QStringLiteral("typed"), false);
        QCOMPARE(cancelled.run(), InputBox::kCancel);
        // After Cancel the text is empty: neither the typed text nor the initial one comes back.
        QCOMPARE(cancelled.text(), QString());

        InputBox shown(QStringLiteral("Enter new folder name"), QStringLiteral("New folder"));
        shown.show();
        auto* edit = shown.findChild<QLineEdit*>(QStringLiteral("inputEdit"));
        // The suggested name is selected in full, so that typing replaces it.
        QCOMPARE(edit->selectedText(), QStringLiteral("New folder"));
        QCOMPARE(edit->maxLength(), InputBox::kMaxLength);
        vx::testing::saveScreenshot(&shown, QStringLiteral("inputbox"));
    }

    void browsePreselectsAndConfirmsAnExistingFolder() {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("a/b")));
        FolderBrowser browser;
        browser.setRoot(root.path());
        browser.setFolder(root.filePath(QStringLiteral("a/b")));
        whenShown<FolderBrowserDialog>([](FolderBrowserDialog* dialog) {
            QPushButton* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
            // A disabled OK button ignores click(), which would leave the dialog open and the test
            // waiting. Rejecting it instead makes browse return false, so the check below fails at
            // once.
            if (ok->isEnabled()) {
                ok->click();
            } else {
                dialog->reject();
            }
        });
        QVERIFY(browser.browse(nullptr));
        QCOMPARE(browser.folder(), root.filePath(QStringLiteral("a/b")));

        whenShown<FolderBrowserDialog>([](FolderBrowserDialog* dialog) { dialog->reject(); });
        QVERIFY(!browser.browse(nullptr));
        // A cancelled browse leaves the folder chosen earlier in place.
        QCOMPARE(browser.folder(), root.filePath(QStringLiteral("a/b")));
    }

    void createMakesAPlainFolderBelowTheSelection() {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("a")));
        FolderBrowserDialog dialog(QString(), root.path(), root.filePath(QStringLiteral("a")), nullptr);
        dialog.show();
        QCOMPARE(dialog.selected(), root.filePath(QStringLiteral("a")));

        answerInputBox(QStringLiteral("new one"), true);
        // The result is the full path of the new folder, which also becomes the selection. The
        // next calls therefore work below "a/new one", not below "a".
        QCOMPARE(dialog.createFolder(), root.filePath(QStringLiteral("a/new one")));
        QVERIFY(QDir(root.filePath(QStringLiteral("a/new one"))).exists());
        QCOMPARE(dialog.selected(), root.filePath(QStringLiteral("a/new one")));

        // Cancel and an empty name make nothing and say nothing.
        answerInputBox(QStringLiteral("ignored"), false);
        QVERIFY(dialog.createFolder().isEmpty());
        answerInputBox(QString(), true);
        QVERIFY(dialog.createFolder().isEmpty());
        QVERIFY(!QDir(root.filePath(QStringLiteral("a/new one/ignored"))).exists());

        // A name that is a path, or one that exists, is refused with a message.
        for (const QString& bad :
             {QStringLiteral("../escape"), QStringLiteral(".."), QStringLiteral("x/y")}) {
            // The selection is put back to "a" for each name, so that the paths checked after the
            // loop are where a wrongly accepted name would have ended up.
            dialog.select(root.filePath(QStringLiteral("a")));
            QApplication::processEvents();
            answerInputBox(bad, true);
            QString said;
            // Two timers are now waiting at once. They look for different window types, so the
            // first answers the input box and this one the refusal that follows it.
            whenShown<QMessageBox>([&said](QMessageBox* box) {
                said = box->text();
                box->accept();
            });
            QVERIFY(dialog.createFolder().isEmpty());
            QVERIFY2(said.contains(bad), qPrintable(said));
        }
        // From "a", the name "../escape" would lead to "escape" directly under the root, and "x/y"
        // would need "a/x".
        QVERIFY(!QDir(root.filePath(QStringLiteral("escape"))).exists());
        QVERIFY(!QDir(root.filePath(QStringLiteral("a/x"))).exists());
    }

    void screenshotsInBothLanguages() {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("Documents/Private")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("Music")));
        // Installing a translator does not hand over ownership, so this one is declared outside
        // the loop and stays alive until it is removed at the end.
        QTranslator german;
        for (const QString& language : {QStringLiteral("English"), QStringLiteral("German")}) {
            // English runs first with no translator installed. German is installed before the
            // dialogs of its pass are built, so their texts are looked up in it from the start.
            if (language == QLatin1String("German")) {
                QVERIFY(german.load(
                    QDir(qEnvironmentVariable("VAULTEX_LANG_DIR")).filePath(QStringLiteral("German.qm"))));
                QCoreApplication::installTranslator(&german);
            }
            FolderBrowserDialog dialog(QString(), root.path(),
                                       root.filePath(QStringLiteral("Documents/Private")), nullptr);
            dialog.show();
            QTest::qWait(200); // the model lists folders in the background
            vx::testing::saveScreenshot(&dialog, QStringLiteral("folderbrowser-%1").arg(language));
            InputBox box(dialog.windowTitle(), QStringLiteral("New folder"));
            box.show();
            vx::testing::saveScreenshot(&box, QStringLiteral("inputbox-%1").arg(language));
        }
        // Taken out again so that tests run later in the same process see untranslated texts.
        QCoreApplication::removeTranslator(&german);
    }
};

} // namespace vx::support

QObject* vx::support::testing::folderBrowserTest() {
    static FolderBrowserTest test;
    return &test;
}

#include "FolderBrowserTest.moc"
