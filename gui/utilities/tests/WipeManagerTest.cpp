/*
 * Exercises the wipe dialog on real files in temporary folders, from filling its list to the state
 * of the disk afterwards. Paths come in by a simulated drop, by importPaths or by the add button;
 * the wipe button then raises modal windows, which a ModalScript answers in the order its steps
 * were added. The tests compare the list, the recorded messages and the files. The script has to
 * be complete before the wipe button is clicked, since the windows appear in response to that
 * click.
 */
#include "gui/utilities/CWipeManagerDlg.h"
#include "gui/utilities/tests/ModalScript.h"

#include <QDir>
#include <QMimeData>
#include <QProcess>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace vx;
using namespace vx::gui;

namespace {

// Fills the file with 'v', so that a later read can tell untouched content from overwritten
// content. A failed check in here returns from this helper only; the test is marked as failed but
// its body goes on.
void writeFile(const QString& path, qsizetype size) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(size, 'v')), size);
}

// Sends the two events of a drop by hand, first the enter and then the drop, and requires the
// target to accept both. sendEvent returns after delivery, so the mime data can live on the stack.
void drop(QWidget& target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    data.setUrls(urls);
    const QPointF at(target.width() / 2.0, target.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &dropEvent);
    QVERIFY(dropEvent.isAccepted());
}

// One string per row, as "path | size". A row without a size ends in " | ". Only the path is
// trimmed, so any indentation in the first column does not matter to the comparison.
QStringList listed(QWidget& dialog) {
    auto* list = dialog.findChild<QTableWidget*>("wipeList");
    QStringList rows;
    for (int row = 0; row < list->rowCount(); ++row) {
        rows << list->item(row, 0)->text().trimmed() + " | " + list->item(row, 1)->text();
    }
    return rows;
}

// True only for exit code 0. QProcess::execute returns a negative number when the program cannot
// be started or crashes, so that counts as a failure too.
bool chattr(const QString& flag, const QString& path) {
    return QProcess::execute(QStringLiteral("chattr"), {flag, path}) == 0;
}

} // namespace

class WipeManagerTest : public QObject {
    Q_OBJECT
private slots:
    void droppedTreeIsListedThenWiped();
    void pathThatCouldNotBeRemovedComesBack();
    void cancelAsksAndKeepsTheList();
    void removeAndClearEditTheList();
};

void WipeManagerTest::droppedTreeIsListedThenWiped() {
    QTemporaryDir dir;
    const QString tree = dir.filePath("tree");
    writeFile(tree + "/a.txt", 10);
    // One byte more than 1048576, which is still shown as 1.00 MB.
    writeFile(tree + "/sub/b.bin", 1048577);
    writeFile(tree + "/sub/deeper/empty", 0);
    QDir().mkpath(tree + "/sub/empty-folder");
    writeFile(dir.filePath("outside.txt"), 5);
    QVERIFY(QFile::link(dir.filePath("outside.txt"), tree + "/sub/link"));

    CWipeManagerDlg dialog;
    dialog.show();
    drop(dialog, {tree});
    // Five entries: three files, the link and the tree itself. The wait allows for a list that is
    // filled after the drop event has returned.
    QTRY_COMPARE(dialog.entries().size(), std::size_t{5});
    // Folders inside the tree are not rows: deleting the tree takes them. A link is listed as
    // itself, its size that of the path it holds.
    const QString linkSize = QString::number(dir.filePath("outside.txt").toUtf8().size()) + " bytes";
    // The tree comes after its contents, and neither it nor the empty file has a size text.
    QCOMPARE(listed(dialog),
             QStringList({tree + "/a.txt | 10 bytes", tree + "/sub/b.bin | 1.00 MB",
                          tree + "/sub/deeper/empty | ", tree + "/sub/link | " + linkSize, tree + " | "}));

    ModalScript script;
    script.then([](QWidget* box) {
        QCOMPARE(qobject_cast<QMessageBox*>(box)->text(), QString("Are you sure?"));
        qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
    });
    // There is no waiting after this click: the question, the wipe and the update of the list must
    // all be over when it returns.
    dialog.findChild<QPushButton*>("wipeButton")->click();
    QVERIFY(script.done());
    // The question was handled by a plain step, whose text is not recorded, so an empty list means
    // that no other message came up.
    QCOMPARE(script.messages(), QStringList());
    QVERIFY(!QFileInfo::exists(tree));
    QCOMPARE(dialog.entries().size(), std::size_t{0});
    // The link went with the tree; what it pointed to is untouched.
    QFile outside(dir.filePath("outside.txt"));
    QVERIFY(outside.open(QIODevice::ReadOnly));
    QCOMPARE(outside.readAll(), QByteArray(5, 'v'));
}

void WipeManagerTest::pathThatCouldNotBeRemovedComesBack() {
    QTemporaryDir dir;
    const QString tree = dir.filePath("tree");
    writeFile(tree + "/one.txt", 3000);
    writeFile(tree + "/two/three.txt", 7);
    // A file in an immutable folder can be overwritten but not deleted.
    const QString locked = dir.filePath("locked");
    writeFile(locked + "/kept.txt", 100);
    if (!chattr("+i", locked)) {
        QSKIP("chattr +i needs root on ext4");
    }
    // Declared after the temporary folder, so it runs before that folder's destructor, which could
    // not delete the locked folder while the flag is set.
    auto unlock = qScopeGuard([&] { chattr("-i", locked); });

    CWipeManagerDlg dialog;
    dialog.show();
    drop(dialog, {tree, locked + "/kept.txt"});
    // The four are one.txt, three.txt, the tree and kept.txt.
    QTRY_COMPARE(dialog.entries().size(), std::size_t{4});

    ModalScript script;
    // The first answer confirms the wipe, the second closes the report of the path that stayed
    // behind.
    script.answerMessage(QMessageBox::Yes).answerMessage();
    dialog.findChild<QPushButton*>("wipeButton")->click();
    QTRY_VERIFY(script.done());
    QCOMPARE(script.messages(), QStringList({"Are you sure?", "Some files could not be wiped"}));
    QVERIFY(!QFileInfo::exists(tree));
    QCOMPARE(listed(dialog), QStringList({locked + "/kept.txt | 100 bytes"}));
    // It was overwritten before the deletion failed.
    QFile kept(locked + "/kept.txt");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // Only a difference from the original bytes is required, not a certain pattern.
    QVERIFY(kept.readAll() != QByteArray(100, 'v'));
}

void WipeManagerTest::cancelAsksAndKeepsTheList() {
    QTemporaryDir dir;
    // 48 MiB times 35 passes makes 1680 MiB of writing, against delays of 100 and 50 milliseconds
    // before the cancel clicks.
    writeFile(dir.filePath("big.bin"), 48 * 1048576); // 35 passes take long enough to cancel
    writeFile(dir.filePath("small.txt"), 10);
    CWipeManagerDlg dialog;
    dialog.importPaths({dir.filePath("big.bin"), dir.filePath("small.txt")});

    ModalScript script;
    // Five windows in a row: the question, the progress window, a cancel question answered No, the
    // progress window again, and a cancel question answered Yes.
    script.answerMessage(QMessageBox::Yes)
        .thenProgress([](QWidget* progress) {
            QCOMPARE(progress->windowTitle(), QString("Wiping..."));
            // The click is put off so that the callback returns and the wipe gets going first.
            // With the progress window as context object, the timer does not fire once that window
            // is gone.
            QTimer::singleShot(100, progress,
                               [progress] { progress->findChild<QPushButton*>("cancelButton")->click(); });
        })
        .answerMessage(QMessageBox::No) // keep going at first...
        .thenProgress([](QWidget* progress) {
            QTimer::singleShot(50, progress,
                               [progress] { progress->findChild<QPushButton*>("cancelButton")->click(); });
        })
        .answerMessage(QMessageBox::Yes); // ...then cancel
    dialog.findChild<QPushButton*>("wipeButton")->click();
    QVERIFY(script.done());
    // The cancel question appears twice, since the No resumes the wipe and the second click asks
    // again.
    QCOMPARE(script.messages(), QStringList({"Are you sure?", "Are you sure you want to cancel operation ?",
                                             "Are you sure you want to cancel operation ?"}));
    // Nothing was deleted, so nothing leaves the list; no error is shown for a cancel.
    QCOMPARE(dialog.entries().size(), std::size_t{2});
    QVERIFY(QFileInfo::exists(dir.filePath("big.bin")));
    QVERIFY(QFileInfo::exists(dir.filePath("small.txt")));
}

void WipeManagerTest::removeAndClearEditTheList() {
    QTemporaryDir dir;
    for (const char* name : {"a", "b", "c", "d"}) {
        writeFile(dir.filePath(name), 1);
    }
    CWipeManagerDlg dialog;
    // Stands in for the file chooser, so the add button brings in "d" without opening a window.
    dialog.chooseFile = [&](QWidget*) { return dir.filePath("d"); };
    dialog.importPaths({dir.filePath("a"), dir.filePath("b"), dir.filePath("c")});
    dialog.findChild<QPushButton*>("addFileButton")->click();
    auto* list = dialog.findChild<QTableWidget*>("wipeList");
    QCOMPARE(list->rowCount(), 4);
    // Nothing is selected yet, so there is nothing to remove.
    QVERIFY(!dialog.findChild<QPushButton*>("removeButton")->isEnabled());
    // Rows 1 and 3 are "b" and "d", with "c" between them. Taking out row 1 first moves "d" up to
    // row 2, so removal has to cope with shifting rows to leave exactly "a" and "c".
    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->selectionModel()->select(list->model()->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialog.findChild<QPushButton*>("removeButton")->click();
    QCOMPARE(listed(dialog),
             QStringList({dir.filePath("a") + " | 1 bytes", dir.filePath("c") + " | 1 bytes"}));
    // The table and the entries behind it must shrink together: "c" moves from index 2 to index 1
    // in both.
    QCOMPARE(dialog.entries().size(), std::size_t{2});
    QCOMPARE(dialog.entries()[1].path, dir.filePath("c").toStdString());

    dialog.findChild<QPushButton*>("clearButton")->click();
    QCOMPARE(list->rowCount(), 0);
    QVERIFY(!dialog.findChild<QPushButton*>("wipeButton")->isEnabled());
    QVERIFY(QFileInfo::exists(dir.filePath("a"))); // editing the list touches no file
}

QTEST_MAIN(WipeManagerTest)
#include "WipeManagerTest.moc"
