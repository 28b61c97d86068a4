/*
 * Checks the rules for a new password as a plain function over a table of inputs, then the dialogs
 * that ask for passwords and keyfiles. A ModalScript answers the modal dialogs, and its handlers
 * are queued before the ask function is called, because that call waits until the dialog closes.
 * The ask functions return whether the dialog was accepted and hand the password and keyfile back
 * through reference parameters; the tests pin down what those hold after an accept, a refused
 * input or a cancel.
 */
#include "app/core/PasswordChecks.h"
#include "gui/core/CChangePasswordDlg.h"
#include "gui/core/PasswordPrompts.h"
#include "gui/utilities/tests/ModalScript.h"

#include <QFrame>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx;
using namespace vx::gui;

class PasswordDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void newPasswordChecks_data();
    void newPasswordChecks();
    void changeDialogStaysOpenUntilTheConfirmationMatches();
    void changeDialogWithoutKeyfileIsShorter();
    void askPasswordKeepsTheTextOnCancel();
    void keyfileDialogRefusesAMissingKeyfile();
    void keyfilesNotAllowedGiveThePasswordOnlyDialog();
};

void PasswordDialogsTest::newPasswordChecks_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("keyfile");
    QTest::addColumn<bool>("checkRules");
    QTest::addColumn<bool>("showKeyfile");
    QTest::addColumn<bool>("allowWeak");
    QTest::addColumn<QString>("expected");

    const QString none;
    QTest::newRow("confirmation differs") << "secret12"
                                          << "secret13"
                                          << "" << true << false << false << QString(kMsgPasswordsDiffer);
    // Both the confirmation and the empty password are wrong here; the difference is reported
    // first.
    QTest::newRow("differs before the rules") << ""
                                              << "x"
                                              << "" << true << false << false << QString(kMsgPasswordsDiffer);
    QTest::newRow("empty allowed without rules") << ""
                                                 << ""
                                                 << "" << false << false << false << none;
    // The allowWeak column is on, yet the empty password is refused: the flag lifts the minimum
    // length, as the row with "abc" shows, but not this rule.
    QTest::newRow("empty refused with rules") << ""
                                              << ""
                                              << "" << true << false << true << QString(kMsgPasswordEmpty);
    // This row and the next fix the limit: 7 characters fail, 8 pass.
    QTest::newRow("7 characters refused") << "abcdefg"
                                          << "abcdefg"
                                          << "" << true << false << false << QString(kMsgPasswordTooShort);
    QTest::newRow("8 characters accepted") << "abcdefgh"
                                           << "abcdefgh"
                                           << "" << true << false << false << none;
    QTest::newRow("short accepted when weak allowed") << "abc"
                                                      << "abc"
                                                      << "" << true << false << true << none;
    // Seven umlauts are 14 bytes but still seven characters.
    QTest::newRow("length counts characters")
        << QString::fromUtf8("äöüÄÖÜß") << QString::fromUtf8("äöüÄÖÜß") << "" << true << false << false
        << QString(kMsgPasswordTooShort);
    // The keyfile rows turn the password rules off, so that the empty passwords pass and only the
    // keyfile can be reported.
    QTest::newRow("missing keyfile") << ""
                                     << ""
                                     << "/nonexistent/key" << false << true << false
                                     << QString(kMsgInvalidKeyfile);
    QTest::newRow("folder is no keyfile") << ""
                                          << ""
                                          << "/tmp" << false << true << false << QString(kMsgInvalidKeyfile);
    // The path refused above goes through here, as the keyfile is ignored when its field is not
    // shown.
    QTest::newRow("hidden keyfile not checked") << ""
                                                << ""
                                                << "/nonexistent/key" << false << false << false << none;
}

void PasswordDialogsTest::newPasswordChecks() {
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, keyfile);
    QFETCH(bool, checkRules);
    QFETCH(bool, showKeyfile);
    QFETCH(bool, allowWeak);
    QFETCH(QString, expected);
    // The text reaches the check as UTF-8, so the row of seven umlauts arrives as 14 bytes. A
    // check that counted bytes would let it past the limit of 8.
    const std::string pText = password.toStdString();
    const std::string cText = confirmation.toStdString();
    const NewPasswordInput input{pText, cText, keyfile.toStdString(), checkRules, showKeyfile, allowWeak};
    const auto problem = checkNewPassword(input);
    QCOMPARE(problem ? QString(problem->text) : QString(), expected);
    if (problem) {
        // A bad keyfile is shown as a warning, a bad password as an error.
        QCOMPARE(problem->icon, expected == kMsgInvalidKeyfile ? ProblemIcon::Warning : ProblemIcon::Error);
    }
}

void PasswordDialogsTest::changeDialogStaysOpenUntilTheConfirmationMatches() {
    QTemporaryDir dir;
    QFile key(dir.filePath("key"));
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write("keyfile bytes");
    key.close();

    ModalScript script;
    script
        .then([](QWidget* dialog) {
            fillAndAccept(dialog, {{"passwordEdit", "first try"}, {"confirmEdit", "first trx"}});
        })
        .answerMessage()
        .then([&](QWidget* dialog) {
            // ModalScript serves a window again once another one has come between, so after the
            // message box the same dialog gets this handler. Its fields keep their text: the
            // password is not typed again, and "first try" now matches.
            fillAndAccept(dialog, {{"confirmEdit", "first try"}, {"keyfileEdit", dir.filePath("missing")}});
        })
        .answerMessage()
        .then([&](QWidget* dialog) {
            fillAndAccept(dialog, {{"keyfileEdit", key.fileName()}});
        });

    SecureBuffer password;
    std::string keyfile;
    QVERIFY(askNewPassword(nullptr, {true, true, false}, password, keyfile));
    QVERIFY(script.done());
    QCOMPARE(script.messages(), QStringList({kMsgPasswordsDiffer, kMsgInvalidKeyfile}));
    QCOMPARE(QString::fromStdString(std::string(password.view())), QString("first try"));
    QCOMPARE(QString::fromStdString(keyfile), key.fileName());
}

void PasswordDialogsTest::changeDialogWithoutKeyfileIsShorter() {
    // Only the second flag differs, the one that shows the keyfile row. Both dialogs must be shown
    // before their visibility and height can be compared.
    CChangePasswordDlg with({false, true, false});
    CChangePasswordDlg without({false, false, false});
    with.show();
    without.show();
    QVERIFY(!without.findChild<QWidget*>("keyfileRow")->isVisible());
    QVERIFY(!without.findChild<QFrame*>("keyfileSeparator")->isVisible());
    QVERIFY(without.height() < with.height());
    QCOMPARE(without.keyfile(), std::string());
}

void PasswordDialogsTest::askPasswordKeepsTheTextOnCancel() {
    SecureBuffer password = SecureBuffer::fromText("before");
    ModalScript script;
    script.then([](QWidget* dialog) {
        QCOMPARE(dialog->windowTitle(), QString("Please enter password"));
        QCOMPARE(dialog->findChild<QLineEdit*>("passwordEdit")->text(), QString("before"));
        dialog->findChild<QLineEdit*>("passwordEdit")->setText("changed");
        QMetaObject::invokeMethod(dialog, "reject");
    });
    QVERIFY(!askPassword(nullptr, password));
    // The typed "changed" is dropped: a cancel leaves the caller's buffer as it was.
    QCOMPARE(password.view(), std::string_view("before"));

    script.then([](QWidget* dialog) {
        fillAndAccept(dialog, {{"passwordEdit", QString::fromUtf8("pässwort")}});
    });
    QVERIFY(askPassword(nullptr, password));
    // The ä has to arrive as its two UTF-8 bytes, C3 A4.
    QCOMPARE(password.view(), std::string_view("p\xC3\xA4sswort"));
}

void PasswordDialogsTest::keyfileDialogRefusesAMissingKeyfile() {
    ModalScript script;
    script.then([](QWidget* dialog) {
              fillAndAccept(dialog, {{"keyfileEdit", "/nonexistent/keyfile"}});
          })
        .answerMessage()
        .then([](QWidget* dialog) {
            // The second round clears the keyfile field, and an empty path is accepted as no
            // keyfile. It also replaces the "old" that was passed in.
            fillAndAccept(dialog, {{"passwordEdit", "pw"}, {"keyfileEdit", ""}});
        });
    SecureBuffer password;
    std::string keyfile = "old";
    QVERIFY(askPasswordAndKeyfile(nullptr, true, password, keyfile));
    QCOMPARE(script.messages(), QStringList({kMsgInvalidKeyfile}));
    QCOMPARE(keyfile, std::string());
    QCOMPARE(password.view(), std::string_view("pw"));
}

void PasswordDialogsTest::keyfilesNotAllowedGiveThePasswordOnlyDialog() {
    ModalScript script;
    script.then([](QWidget* dialog) {
        // The helper fillAndAccept skips fields it cannot find, so the absence of the keyfile
        // field needs a check of its own.
        QVERIFY(dialog->findChild<QLineEdit*>("keyfileEdit") == nullptr);
        fillAndAccept(dialog, {{"passwordEdit", "pw"}});
    });
    SecureBuffer password;
    std::string keyfile = "/some/keyfile";
    QVERIFY(askPasswordAndKeyfile(nullptr, false, password, keyfile));
    // The path passed in must be emptied, or the caller would go on with a keyfile that the dialog
    // never showed.
    QVERIFY(keyfile.empty());
}

QTEST_MAIN(PasswordDialogsTest)
#include "PasswordDialogsTest.moc"
