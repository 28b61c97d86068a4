/*
 * Drives the key dialog with simulated mouse input, and its model on its own with a predictable
 * random source. The dialog test clicks 56 times and checks progress, the OK button and the key
 * just before completion, at it and after one click more. The model test replaces the random
 * source with a counter, so each key byte can be worked out by hand. Both depend on the key
 * staying unavailable until the last byte is in.
 */
#include "app/tools/ManualKey.h"
#include "gui/tools/CGenerateKeyDlg.h"
#include "gui/tools/CStaticKey.h"
#include "support/widgets/testing/Screenshot.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace vx;
using namespace vx::tools;

namespace {

// Counts up from a seed: every byte it hands out is known.
class CountingRandom : public crypto::IRandom {
public:
    // The counter carries over from one call to the next, so a byte's value tells in which
    // position it was drawn. It starts at 1 and would wrap to 0 after 255; the model test draws
    // only 112 bytes.
    void fill(std::span<std::uint8_t> out) override {
        for (auto& b : out) {
            b = m_next++;
        }
    }

private:
    std::uint8_t m_next = 1;
};

} // namespace

class GenerateKeyDlgTest : public QObject {
    Q_OBJECT
private slots:
    void fiftySixClicksGiveTheKeyAndEnableOk();
    void theKeyIsMixedWithFreshRandomBytes();
};

void GenerateKeyDlgTest::fiftySixClicksGiveTheKeyAndEnableOk() {
    CGenerateKeyDlg dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* area = dialog.findChild<CStaticKey*>("keyArea");
    auto* ok = dialog.findChild<QPushButton*>("okButton");
    auto* progress = dialog.findChild<QProgressBar*>("keyProgress");
    auto* lastByte = dialog.findChild<QLabel*>("lastByteLabel");
    QVERIFY(area && ok && progress && lastByte);
    QVERIFY(!ok->isEnabled());
    (void)vx::testing::saveScreenshot(&dialog, "generate-key-start");

    for (int i = 0; i < 56; ++i) {
        // Clicks without movement in between still complete a byte.
        if (i % 2 == 0) {
            QTest::mouseMove(area, QPoint(10 + i * 6, 20 + (i * 37) % 150));
        }
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(10 + i * 6, 20 + (i * 37) % 150));
        // Index 54 is the 55th click, the last moment at which the key must still be empty and OK
        // disabled.
        if (i == 54) {
            QCOMPARE(progress->value(), 55);
            QVERIFY(!ok->isEnabled());
            QVERIFY(dialog.key().empty());
        }
    }
    QCOMPARE(progress->value(), 56);
    QVERIFY(ok->isEnabled());
    QCOMPARE(dialog.key().size(), kKeyMaterialSize);
    QCOMPARE(lastByte->text().trimmed().size(), 2);
    // A copy of the bytes, so the comparison after the extra click does not read the dialog's key
    // against itself.
    const std::vector<std::uint8_t> handed(dialog.key().data(), dialog.key().data() + dialog.key().size());
    // Input after the 56th byte changes nothing.
    QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(50, 50));
    QCOMPARE(std::vector<std::uint8_t>(dialog.key().data(), dialog.key().data() + dialog.key().size()),
             handed);
    QCOMPARE(progress->value(), 56);
    (void)vx::testing::saveScreenshot(&dialog, "generate-key-done");
}

void GenerateKeyDlgTest::theKeyIsMixedWithFreshRandomBytes() {
    CountingRandom random;
    ManualKey key(random);
    for (int i = 0; i < ManualKey::kBytes; ++i) {
        QVERIFY(key.click(0, 0) >= 0); // random byte i + 1, nothing from the mouse
    }
    QVERIFY(key.complete());
    // Once complete, a click is refused with -1 instead of a byte value, which is why the loop
    // above accepts 0 and up.
    QCOMPARE(key.click(0, 0), -1);
    // Built bytes 1..56, then 56 fresh bytes 57..112 XORed in.
    for (int i = 0; i < ManualKey::kBytes; ++i) {
        QCOMPARE(key.byteAt(i), static_cast<std::uint8_t>(i + 1));
        // For i = 0 this expects 1 ^ 57 = 56, for i = 55 it expects 56 ^ 112 = 72. byteAt still
        // returns the unmixed byte, so mixing must not overwrite the built bytes.
        QCOMPARE(key.key()[static_cast<std::size_t>(i)], static_cast<std::uint8_t>((i + 1) ^ (i + 57)));
    }
}

QTEST_MAIN(GenerateKeyDlgTest)
#include "GenerateKeyDlgTest.moc"
