/*
 * Checks where CAlignManager puts dialog controls after a resize, and how it reacts to a control
 * name it does not know. The placement rows carry alignment modes, a new dialog size and the
 * expected rectangle; the test body attaches the manager at the old size, sets the modes, resizes
 * and compares. The other test uses a polling timer to read and accept the message boxes that come
 * up inside the manager's calls. The function at the end gives the caller the test object to run.
 */
#include "support/widgets/CAlignManager.h"

#include "support/widgets/tests/SupportWidgetsTests.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace vx::support {

using M = CAlignManager::Mode;

class AlignManagerTest : public QObject {
    Q_OBJECT

private slots:
    // A 400 x 300 dialog with a control at (300, 250, 80 x 30), grown or shrunk.
    void placement_data() {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("expected");
        // A mode of -1 stands for "SetControl is not called", so the button has to keep its place
        // although the dialog grows both ways.
        QTest::newRow("never given modes")
            << -1 << -1 << -1 << -1 << QSize(600, 500) << QRect(300, 250, 80, 30);
        // The right edge starts at 300 + 80 = 380, 20 short of the width of 400. At width 600 it
        // lies at 580, and with the left edge fixed at 300 the width becomes 280.
        QTest::newRow("left+right grows with the width")
            << int(M::AlignLeft) << int(M::AlignRight) << int(M::AlignTop) << int(M::AlignTop)
            << QSize(600, 300) << QRect(300, 250, 280, 30);
        QTest::newRow("right+right keeps width and right distance")
            << int(M::AlignRight) << int(M::AlignRight) << int(M::AlignTop) << int(M::AlignTop)
            << QSize(600, 300) << QRect(500, 250, 80, 30);
        QTest::newRow("bottom+bottom follows the bottom")
            << int(M::AlignLeft) << int(M::AlignLeft) << int(M::AlignBottom) << int(M::AlignBottom)
            << QSize(400, 400) << QRect(300, 350, 80, 30);
        QTest::newRow("top+bottom grows with the height")
            << int(M::AlignLeft) << int(M::AlignLeft) << int(M::AlignTop) << int(M::AlignBottom)
            << QSize(400, 400) << QRect(300, 250, 80, 130);
        // The left edge is 100 right of the centre line at 200; the line moves to 300, so the edge
        // goes to 400. Vertically the line moves from 150 to 250 and the top from 250 to 350.
        QTest::newRow("centre keeps its offset from the centre line")
            << int(M::AlignCenter) << int(M::AlignCenter) << int(M::AlignCenter) << int(M::AlignCenter)
            << QSize(600, 500) << QRect(400, 350, 80, 30);
        // Keeping 20 to the right edge would put the left edge at 50 - 20 - 80 = -50. It is held
        // at 0 instead, and the width stays 80 although the dialog is only 50 wide.
        QTest::newRow("shrunk past the left edge sticks to it")
            << int(M::AlignRight) << int(M::AlignRight) << int(M::AlignTop) << int(M::AlignTop)
            << QSize(50, 300) << QRect(0, 250, 80, 30);
        // From a left edge of 300 only 350 - 300 = 50 fit, so the width drops from 80 to 50.
        QTest::newRow("right edge beyond the client area is cut")
            << int(M::AlignLeft) << int(M::AlignLeft) << int(M::AlignTop) << int(M::AlignTop)
            << QSize(350, 300) << QRect(300, 250, 50, 30);
    }
    void placement() {
        QFETCH(int, left);
        QFETCH(int, right);
        QFETCH(int, top);
        QFETCH(int, bottom);
        QFETCH(QSize, size);
        QFETCH(QRect, expected);
        QDialog dialog;
        dialog.resize(400, 300);
        auto* button = new QPushButton(QStringLiteral("OK"), &dialog);
        button->setObjectName(QStringLiteral("okButton"));
        button->setGeometry(300, 250, 80, 30);
        auto* still = new QLabel(QStringLiteral("stays"), &dialog);
        still->setObjectName(QStringLiteral("still"));
        still->setGeometry(10, 10, 100, 20);
        dialog.show();
        CAlignManager align;
        // Attach and SetControl both have to come before the resize, while the dialog is still 400
        // x 300, because the expected distances are measured at that size.
        align.Attach(&dialog, true);
        if (left >= 0) {
            align.SetControl(QStringLiteral("okButton"), M(left), M(right), M(top), M(bottom));
        }
        dialog.resize(size);
        QApplication::processEvents();
        QCOMPARE(button->geometry(), expected);
        // The label is never passed to SetControl, so it must stay put in each row, whatever the
        // button does.
        QCOMPARE(still->geometry(), QRect(10, 10, 100, 20));
        // The rule itself gives the same.
        QCOMPARE(
            CAlignManager::placeOf(align.GetControl(QStringLiteral("okButton")), dialog.rect()).topLeft(),
            left >= 0 ? expected.topLeft() : QPoint(300, 250));
    }

    void unknownControlsAreReported() {
        QDialog dialog;
        auto* combo = new QComboBox(&dialog);
        combo->setObjectName(QStringLiteral("letters"));
        combo->setEditable(true);
        combo->lineEdit()->setObjectName(QStringLiteral("letters"));
        CAlignManager align;
        align.Attach(&dialog, true);
        // The combo box's own edit shares its name and is skipped.
        QCOMPARE(align.GetControl(QStringLiteral("letters")).className, QStringLiteral("QComboBox"));

        QStringList texts;
        // The manager's calls below wait in a message box, so the timer must already be running:
        // it fires from the box's own event loop and accepts it. Without it the test would hang.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&texts] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                // A box that was accepted can still be among the top-level widgets, so the
                // visibility check keeps its text from being recorded twice.
                if (auto* box = qobject_cast<QMessageBox*>(top); box != nullptr && box->isVisible()) {
                    texts << box->text();
                    box->accept();
                }
            }
        });
        poll->start(20);
        align.SetControl(QStringLiteral("nothing"), M::AlignLeft, M::AlignRight, M::AlignTop, M::AlignTop);
        const auto record = align.GetControl(QStringLiteral("nothing"));
        // The timer's lambda refers to the local list and its parent is the long-lived test
        // object. It is deleted before the first check, since a failing check returns from the
        // function at once.
        delete poll;
        QVERIFY(record.window == nullptr && record.id.isEmpty());
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("void CAlignManager::SetControl - unknown control"),
                              QStringLiteral("CAlignManager::WindowControl CAlignManager::GetControl - "
                                             "unknown control")}));
    }
};

} // namespace vx::support

QObject* vx::support::testing::alignManagerTest() {
    // A function-local static is built on the first call and lives until the program ends, so the
    // caller must not delete the pointer.
    static AlignManagerTest test;
    return &test;
}

#include "CAlignManagerTest.moc"
