/*
 * Runs the file encryption and decryption commands from start to finish against real dialogs, with
 * only the file choices replaced by fixed paths. Each test queues its answers in a ModalScript
 * before calling a command, because the command returns only once its windows have been dealt
 * with. Afterwards it compares the recorded message texts and looks at what is in its own
 * temporary folder; two of the tests list that folder in full to catch leftovers.
 */
#include "gui/utilities/FileEncryption.h"

#include "app/utilities/EncryptedFile.h"
#include "gui/utilities/tests/ModalScript.h"

#include <QDir>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx;
using namespace vx::gui;

namespace {

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The array may
// start uninitialized because the loop sets each byte.
QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (auto& byte : bytes) {
        byte = static_cast<char>(generator.bounded(256));
    }
    return bytes;
}

// A failed check here is recorded but by default returns from this helper only, not from the test
// that called it. The file is closed when the helper returns, so its bytes are flushed before a
// command opens it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The real password dialogs, with the file dialogs answered by the test.
FileToolPrompts promptsFor(const QString& input, const QString& output) {
    FileToolPrompts prompts = defaultFileToolPrompts();
    prompts.openPath = [input](QWidget*) { return input; };
    prompts.savePath = [output](QWidget*, const QString&) { return output; };
    return prompts;
}

} // namespace

class FileEncryptionTest : public QObject {
    Q_OBJECT
private slots:
    void roundTripsThroughTheDialogs_data();
    void roundTripsThroughTheDialogs();
    void wrongPasswordLeavesNoOutput();
    void cancelledEncryptionLeavesNoOutput();
    void refusesInputsItCannotRead();
};

void FileEncryptionTest::roundTripsThroughTheDialogs_data() {
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QString>("password");
    QTest::newRow("empty file") << qsizetype{0} << "secret";
    // 1048577 is 1024 * 1024 + 1, so a single byte is left over for the last chunk. The password
    // has 7 characters but 11 bytes in UTF-8: two each for ü and ß, three for €.
    QTest::newRow("one chunk and a byte, non-ASCII password")
        << qsizetype{1048577} << QString::fromUtf8("Grüße €");
    QTest::newRow("empty password uses the default pass phrase") << qsizetype{3000} << "";
}

void FileEncryptionTest::roundTripsThroughTheDialogs() {
    QFETCH(qsizetype, size);
    QFETCH(QString, password);
    QTemporaryDir dir;
    const QByteArray plain = randomBytes(size);
    writeFile(dir.filePath("plain.bin"), plain);

    // Each tool says when it is done, with the information icon.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalScript script;
    script
        .then([&](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QString("Enter password"));
            fillAndAccept(dialog, {{"passwordEdit", password}, {"confirmEdit", password}});
        })
        .answerMessage(QMessageBox::Ok, &icon);
    encryptFileCommand(nullptr, promptsFor(dir.filePath("plain.bin"), dir.filePath("plain.vxe")));
    QVERIFY(script.done());
    QCOMPARE(script.messages(), QStringList({"The file was encrypted to:\n" + dir.filePath("plain.vxe")}));
    QCOMPARE(icon, QMessageBox::Information);
    const QByteArray encrypted = readFile(dir.filePath("plain.vxe"));
    QVERIFY(encrypted.size() >= 4);
    // The first 64 plain bytes must not appear in the output. Size 0 is left out because every
    // array contains the empty one.
    QVERIFY(size == 0 || !encrypted.contains(plain.left(64)));

    script
        .then([&](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QString("Please enter password"));
            fillAndAccept(dialog, {{"passwordEdit", password}});
        })
        .answerMessage();
    decryptFileCommand(nullptr, promptsFor(dir.filePath("plain.vxe"), dir.filePath("back.bin")));
    QVERIFY(script.done());
    // The script kept the encryption message, so the decryption one is the second entry.
    QCOMPARE(script.messages().size(), 2);
    QCOMPARE(script.messages()[1], "The file was decrypted to:\n" + dir.filePath("back.bin"));
    QCOMPARE(readFile(dir.filePath("back.bin")), plain);
}

void FileEncryptionTest::wrongPasswordLeavesNoOutput() {
    QTemporaryDir dir;
    writeFile(dir.filePath("plain.txt"), QByteArray(5000, 'x'));
    ModalScript script;
    script.then([](QWidget* d) {
              fillAndAccept(d, {{"passwordEdit", "right"}, {"confirmEdit", "right"}});
          })
        .answerMessage();
    encryptFileCommand(nullptr, promptsFor(dir.filePath("plain.txt"), dir.filePath("plain.vxe")));

    // The wrong password is told before the save dialog would open.
    script.then([](QWidget* d) { fillAndAccept(d, {{"passwordEdit", "wrong"}}); }).answerMessage();
    bool askedForOutput = false;
    FileToolPrompts prompts = promptsFor(dir.filePath("plain.vxe"), dir.filePath("out.txt"));
    prompts.savePath = [&](QWidget*, const QString&) {
        askedForOutput = true;
        return dir.filePath("out.txt");
    };
    decryptFileCommand(nullptr, prompts);
    QVERIFY(script.done());
    QCOMPARE(script.messages().last(), QStringLiteral("Decryption error"));
    QVERIFY(!askedForOutput);
    // Hidden files are listed too, so a temporary file with a dot name would fail the comparison.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"plain.txt", "plain.vxe"}));
}

void FileEncryptionTest::cancelledEncryptionLeavesNoOutput() {
    QTemporaryDir dir;
    writeFile(dir.filePath("big.bin"), randomBytes(6 * 1048576));
    writeFile(dir.filePath("earlier.vxe"), "an earlier file of that name");
    utilities::FileToolOptions slow;
    // The pause slows the work down so that it is still going when Cancel is pressed; without it
    // the 6 MiB might be finished first.
    slow.chunkPause = std::chrono::milliseconds(150);

    ModalScript script;
    script.then([](QWidget* d) {
              fillAndAccept(d, {{"passwordEdit", "pw"}, {"confirmEdit", "pw"}});
          })
        .thenProgress([](QWidget* progress) {
            QCOMPARE(progress->objectName(), QString("toolProgressWindow"));
            // Cancel comes 200 ms after the window is picked up, when the work is under way. Using
            // the window as the timer's context drops the click if the window is destroyed before
            // then.
            QTimer::singleShot(200, progress, [progress] {
                QCOMPARE(progress->windowTitle(), QString("Encrypting file..."));
                progress->findChild<QPushButton*>("cancelButton")->click();
            });
        });
    encryptFileCommand(nullptr, promptsFor(dir.filePath("big.bin"), dir.filePath("earlier.vxe")), slow);
    QVERIFY(script.done());
    QCOMPARE(script.messages(), QStringList()); // a cancel is not an error
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"big.bin", "earlier.vxe"}));
    // The output path already held a file, and a cancel must leave its bytes alone instead of
    // putting part of the new output there.
    QCOMPARE(readFile(dir.filePath("earlier.vxe")), QByteArray("an earlier file of that name"));
}

void FileEncryptionTest::refusesInputsItCannotRead() {
    QTemporaryDir dir;
    ModalScript script;
    script.then([](QWidget* d) {
              fillAndAccept(d, {{"passwordEdit", "pw"}, {"confirmEdit", "pw"}});
          })
        .answerMessage();
    bool askedForOutput = false;
    // The input is the folder itself, which cannot be opened and read as a file. The password is
    // still asked first, and the error comes before the save prompt.
    FileToolPrompts prompts = promptsFor(dir.path(), dir.filePath("out"));
    prompts.savePath = [&](QWidget*, const QString&) {
        askedForOutput = true;
        return dir.filePath("out");
    };
    encryptFileCommand(nullptr, prompts);
    QCOMPARE(script.messages(), QStringList({"Can not read file"}));
    QVERIFY(!askedForOutput);
    QVERIFY(!QFile::exists(dir.filePath("out")));
}

QTEST_MAIN(FileEncryptionTest)
#include "FileEncryptionTest.moc"
