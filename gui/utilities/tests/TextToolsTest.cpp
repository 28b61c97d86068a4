/*
 * Drives the text encrypter and the password generator through their child widgets, found by
 * object name, and checks what they show against the input, the clipboard and the utilities
 * functions. The encrypter tests run text to armour and back, then cover the password box,
 * resizing and dragging. The generator tests tick groups, set a length and compare the result with
 * the alphabet for the same groups. Each test builds its own dialog, so only the clipboard is
 * shared, and each use of it follows a click on a copy button in the same test.
 */
#include "app/utilities/PasswordGenerator.h"
#include "app/utilities/TextArmour.h"
#include "gui/utilities/CPasswordsGeneratorDlg.h"
#include "gui/utilities/CTextEncoderDlg.h"
#include "support/widgets/testing/WidgetLookup.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

using namespace vx;
using namespace vx::gui;

namespace {

// Password stretching at full strength takes most of a second; the armour does not care.
constexpr std::uint32_t kTestIterations = 1000;

using vx::testing::child;

// QPushButton::click does nothing on a disabled button, so a test that uses this also relies on
// the button being enabled at that moment.
void click(QWidget& dialog, const char* button) {
    child<QPushButton>(dialog, button)->click();
}

} // namespace

class TextToolsTest : public QObject {
    Q_OBJECT
private slots:
    void textRoundTripsThroughArmourAndClipboard_data();
    void textRoundTripsThroughArmourAndClipboard();
    void wrongPasswordDoesNotGiveTheText();
    void hidePasswordSwitchesTheEcho();
    void growsButNeverBelowItsFirstSize();
    void dragsByItsEmptyArea();
    void generatorHonoursGroupsAndLength_data();
    void generatorHonoursGroupsAndLength();
    void generatorKeepsOrEmptiesTheResult();
};

void TextToolsTest::textRoundTripsThroughArmourAndClipboard_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("password");
    QTest::newRow("seven characters") << "1234567"
                                      << "pw";
    QTest::newRow("several lines") << "first line\nsecond line\n\nfourth"
                                   << "pw";
    QTest::newRow("non-ASCII text and password")
        << QString::fromUtf8("Grüße aus Köln – 東京 ✓ €100") << QString::fromUtf8("Schlüssel");
    QTest::newRow("empty password box uses the default") << "meet at noon"
                                                         << "";
    // The text is 103 one-byte characters, one fewer than the plaintext size in the row name.
    QTest::newRow("104 plaintext bytes") << QString(103, QLatin1Char('x')) << "pw";
}

void TextToolsTest::textRoundTripsThroughArmourAndClipboard() {
    QFETCH(QString, text);
    QFETCH(QString, password);
    // The iteration count must be the one given to textMessageKey further down: another count
    // derives another key, and decryptText could not read this dialog's armour.
    CTextEncoderDlg dialog(nullptr, kTestIterations);
    dialog.show();
    auto* source = child<QPlainTextEdit>(dialog, "sourceEdit");
    auto* result = child<QPlainTextEdit>(dialog, "resultEdit");
    child<QLineEdit>(dialog, "passwordEdit")->setText(password);

    source->setPlainText(text);
    click(dialog, "encryptButton");
    // Kept as a copy, because decrypting later replaces the contents of the result box.
    const QString armour = result->toPlainText();
    QVERIFY(armour.startsWith("-----BEGIN MESSAGE-----\n"));
    QVERIFY(armour.endsWith("----- END MESSAGE -----\n"));
    QVERIFY(!armour.contains(text));

    click(dialog, "copyButton");
    QCOMPARE(QApplication::clipboard()->text(), armour);

    // Pasted back with mail around it, as a reader would get it.
    source->setPlainText(QStringLiteral("Hi,\n\n") + QApplication::clipboard()->text() +
                         QStringLiteral("\nBye"));
    // The result box still holds the armour at this point, so finding the text there afterwards
    // proves that decrypting ran and skipped the lines around the message.
    click(dialog, "decryptButton");
    QCOMPARE(result->toPlainText(), text);

    // The window and the command line speak the same armour.
    const QByteArray passwordBytes = password.toUtf8();
    // Derives the key without the dialog, from the UTF-8 bytes of the password. In the row with an
    // empty password the buffer has size 0 and must still lead to the key the dialog used.
    const auto key = utilities::textMessageKey(
        SecureBuffer(passwordBytes.constData(), static_cast<std::size_t>(passwordBytes.size())), nullptr,
        kTestIterations);
    const QByteArray armourBytes = armour.toUtf8();
    const auto decoded = utilities::decryptText(armourBytes.toStdString(), *key);
    // Tested before it is dereferenced below, since decryptText can come back without a text.
    QVERIFY(decoded);
    QCOMPARE(QString::fromStdString(*decoded), text);
}

// Decrypting with another password may leave something in the result box, so the first check asks
// only that the original text is not in it. Input that is no message has the stricter rule that
// the box ends up empty.
void TextToolsTest::wrongPasswordDoesNotGiveTheText() {
    CTextEncoderDlg dialog(nullptr, kTestIterations);
    child<QLineEdit>(dialog, "passwordEdit")->setText("right");
    child<QPlainTextEdit>(dialog, "sourceEdit")->setPlainText("the secret text");
    click(dialog, "encryptButton");
    const QString armour = child<QPlainTextEdit>(dialog, "resultEdit")->toPlainText();
    child<QPlainTextEdit>(dialog, "sourceEdit")->setPlainText(armour);
    child<QLineEdit>(dialog, "passwordEdit")->setText("wrong");
    click(dialog, "decryptButton");
    QVERIFY(!child<QPlainTextEdit>(dialog, "resultEdit")->toPlainText().contains("the secret text"));
    // Not a message at all: an odd number of digits cannot be decrypted and gives nothing.
    child<QPlainTextEdit>(dialog, "sourceEdit")->setPlainText("ABC");
    click(dialog, "decryptButton");
    QCOMPARE(child<QPlainTextEdit>(dialog, "resultEdit")->toPlainText(), QString());
}

void TextToolsTest::hidePasswordSwitchesTheEcho() {
    CTextEncoderDlg dialog(nullptr, kTestIterations);
    auto* hide = child<QCheckBox>(dialog, "hidePasswordCheck");
    auto* box = child<QLineEdit>(dialog, "passwordEdit");
    QVERIFY(hide->isChecked());
    QCOMPARE(box->echoMode(), QLineEdit::Password);
    // The check box starts checked, so the first click shows the password and the second hides it
    // again.
    hide->click();
    QCOMPARE(box->echoMode(), QLineEdit::Normal);
    hide->click();
    QCOMPARE(box->echoMode(), QLineEdit::Password);
}

void TextToolsTest::growsButNeverBelowItsFirstSize() {
    CTextEncoderDlg dialog(nullptr, kTestIterations);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The size at first show is also the minimum size, and the later resizes are measured from it.
    // It is read only once the window is exposed, when the layout has settled.
    const QSize first = dialog.size();
    QCOMPARE(dialog.minimumSize(), first);
    auto* source = child<QPlainTextEdit>(dialog, "sourceEdit");
    auto* ok = child<QPushButton>(dialog, "okButton");
    const QSize sourceBefore = source->size();
    // QRect::right() is left + width - 1, so this is one more than the visible gap. That does no
    // harm, as the same formula is used before and after the resize. The same goes for bottom().
    const int okFromRight = dialog.width() - ok->geometry().right();
    const int okFromBottom = dialog.height() - ok->geometry().bottom();

    dialog.resize(first + QSize(200, 160));
    QTRY_COMPARE(dialog.size(), first + QSize(200, 160));
    // The bounds are loose on purpose: of 200 extra pixels in width the box must gain more than
    // 150, but of 160 in height only more than 40, since it need not get all of the added height.
    QVERIFY(source->width() > sourceBefore.width() + 150);
    QVERIFY(source->height() > sourceBefore.height() + 40);
    QCOMPARE(dialog.width() - ok->geometry().right(), okFromRight);
    QCOMPARE(dialog.height() - ok->geometry().bottom(), okFromBottom);

    // Asks for 100 pixels less than the minimum each way; QWidget::resize limits the request to
    // the minimum size, so the dialog lands exactly on its first size.
    dialog.resize(first - QSize(100, 100));
    QCOMPARE(dialog.size(), first);
}

void TextToolsTest::dragsByItsEmptyArea() {
    CTextEncoderDlg dialog(nullptr, kTestIterations);
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A point of the dialog itself, between its controls.
    QPoint empty;
    // Walks a grid of 3-pixel steps and stops at the first point without a child widget. Both
    // coordinates start at 2, so a found point can never be (0, 0), which is what isNull() tests
    // for.
    for (int y = 2; y < dialog.height() && empty.isNull(); y += 3) {
        for (int x = 2; x < dialog.width() && empty.isNull(); x += 3) {
            if (dialog.childAt(x, y) == nullptr) {
                empty = QPoint(x, y);
            }
        }
    }
    QVERIFY(!empty.isNull());
    const QPoint before = dialog.pos();
    // The three positions are relative to the dialog. Pulling the pressed point by (40, 30) has to
    // shift the window by the same amount.
    QTest::mousePress(&dialog, Qt::LeftButton, {}, empty);
    QTest::mouseMove(&dialog, empty + QPoint(40, 30));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, empty + QPoint(40, 30));
    QTRY_COMPARE(dialog.pos(), before + QPoint(40, 30));

    // A press on a control does not move the window.
    QTest::mousePress(child<QPushButton>(dialog, "copyButton"), Qt::LeftButton);
    QTest::mouseMove(child<QPushButton>(dialog, "copyButton"), QPoint(60, 60));
    QTest::mouseRelease(child<QPushButton>(dialog, "copyButton"), Qt::LeftButton);
    // Compared with the place where the first drag left the window, not with where it started.
    QCOMPARE(dialog.pos(), before + QPoint(40, 30));
}

void TextToolsTest::generatorHonoursGroupsAndLength_data() {
    QTest::addColumn<std::uint32_t>("groups");
    QTest::addColumn<int>("length");
    // Every combination of the four groups, each at a short and a long length.
    for (std::uint32_t groups = 1; groups < 16; ++groups) {
        // The mask in binary, padded to four digits, names the row: 5 gives "0101". Mask 0 is left
        // out, because without a group there is nothing to generate from.
        const QByteArray name = QByteArray::number(groups, 2).rightJustified(4, '0');
        QTest::newRow(name + " x 1") << groups << 1;
        QTest::newRow(name + " x 600") << groups << 600;
    }
    QTest::newRow("only numbers x 8") << std::uint32_t{utilities::kGroupNumbers} << 8;
    QTest::newRow("longest") << std::uint32_t{15} << int(utilities::kMaxPasswordLength);
}

void TextToolsTest::generatorHonoursGroupsAndLength() {
    QFETCH(std::uint32_t, groups);
    QFETCH(int, length);
    CPasswordsGeneratorDlg dialog;
    auto* list = child<QListWidget>(dialog, "groupList");
    QCOMPARE(list->count(), 4);
    for (int row = 0; row < 4; ++row) {
        // Row n of the list stands for bit n of the mask, so mask 5 ticks rows 0 and 2. The order
        // of the list must therefore match the group bits that passwordAlphabet uses.
        list->item(row)->setCheckState((groups & (1U << row)) != 0 ? Qt::Checked : Qt::Unchecked);
    }
    child<QSpinBox>(dialog, "lengthBox")->setValue(length);
    click(dialog, "generateButton");
    const QString password = child<QLineEdit>(dialog, "resultEdit")->text();
    QCOMPARE(password.size(), length);

    // The expected characters come from the library for the same mask, so the dialog is held to
    // the alphabet and not to a copy of it in the test.
    const QString alphabet = QString::fromStdString(utilities::passwordAlphabet(groups));
    for (const QChar c : password) {
        QVERIFY2(alphabet.contains(c), qPrintable(QString("'%1' is not in %2").arg(c).arg(alphabet)));
    }
    // At length 1 or 8 a checked group can be absent by plain chance, so its presence is only
    // required of long passwords.
    if (length >= 600) {
        // Every checked group shows up (missing one by chance: below 1e-30).
        for (const auto& group : utilities::kPasswordGroups) {
            if ((groups & group.group) == 0) {
                continue;
            }
            const QString characters =
                QString::fromLatin1(group.characters.data(), qsizetype(group.characters.size()));
            QVERIFY2(std::any_of(password.begin(), password.end(),
                                 [&](QChar c) { return characters.contains(c); }),
                     group.name);
        }
    }
    click(dialog, "copyButton");
    QCOMPARE(QApplication::clipboard()->text(), password);
}

void TextToolsTest::generatorKeepsOrEmptiesTheResult() {
    CPasswordsGeneratorDlg dialog;
    auto* result = child<QLineEdit>(dialog, "resultEdit");
    auto* length = child<QSpinBox>(dialog, "lengthBox");
    auto* list = child<QListWidget>(dialog, "groupList");
    // The values of a fresh dialog: length 8 and the fourth group off. The first click relies on
    // them, as nothing is set before it.
    QCOMPARE(length->value(), 8);
    QCOMPARE(list->item(3)->checkState(), Qt::Unchecked);
    click(dialog, "generateButton");
    const QString first = result->text();
    QCOMPARE(first.size(), 8);

    // A length of 0 gives no new password; the click leaves the earlier one in place.
    length->setValue(0);
    click(dialog, "generateButton");
    QCOMPARE(result->text(), first);

    // The length is valid again, so the missing groups are the only reason left for not
    // generating. A new password would have 12 characters and could not equal the first, which has
    // 8.
    length->setValue(12);
    for (int row = 0; row < 4; ++row) {
        list->item(row)->setCheckState(Qt::Unchecked);
    }
    click(dialog, "generateButton");
    QCOMPARE(result->text(), first);

    // QSpinBox limits setValue to its maximum, so a value far too large becomes
    // kMaxPasswordLength.
    length->setValue(100000);
    QCOMPARE(length->value(), int(utilities::kMaxPasswordLength));
}

QTEST_MAIN(TextToolsTest)
#include "TextToolsTest.moc"
