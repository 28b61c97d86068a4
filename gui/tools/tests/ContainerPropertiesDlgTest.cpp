/*
 * Drives the container properties dialog and the resume of an interrupted cipher change against
 * real container files and a fake engine. makeContainer writes a container with known data, a test
 * changes it through the dialog or through ContainerProperties, and plainNow decrypts the file
 * again for comparison with m_plain. Message boxes are answered from a queue, so the answers must
 * be set before the click or call that opens the boxes.
 */
#include "app/container/CipherChangeJournal.h"
#include "app/container/ContainerHeader.h"
#include "app/tools/ContainerProperties.h"
#include "common/crypto/VolumeCrypto.h"
#include "gui/core/MessageBox.h"
#include "gui/tools/CContainerPropertiesDlg.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"
#include "support/widgets/testing/Screenshot.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <filesystem>
#include <fstream>
#include <random>

using namespace vx;
using namespace vx::tools;
using engine::testing::FakeDriveControl;

namespace {

constexpr std::uint64_t kSize = 3 * 1048576;
const std::string kPassword = "properties password";

} // namespace

// The tests share one object and one file name in m_dir, so each starts with makeContainer, which
// sets m_path, m_key and m_plain afresh.
class ContainerPropertiesDlgTest : public QObject {
    Q_OBJECT
private slots:
    void okChangesTheLetterAndTheCipherAndKeepsTheData();
    void noToTheWarningChangesNothing();
    void anInterruptedChangeIsOfferedAndFinished();

private:
    void makeContainer(std::uint64_t size = kSize);
    std::vector<std::uint8_t> plainNow();

    QTemporaryDir m_dir;
    std::string m_path;
    FakeDriveControl m_engine;
    std::array<std::uint8_t, kKeyMaterialSize> m_key{};
    std::vector<std::uint8_t> m_plain;
};

// Writes the header first and the encrypted data after it. The fixed key and the fixed seed 3 give
// the same contents in each run; m_plain keeps the readable copy while a second buffer is
// encrypted in place.
void ContainerPropertiesDlgTest::makeContainer(std::uint64_t size) {
    m_path = m_dir.filePath("props.vxc").toStdString();
    gui::ContainerHeader header(m_engine);
    header.reset();
    header.setDataSize(size);
    header.setCipherId(CIPHER_AES256);
    m_key.fill(0x42);
    header.setKey(m_key);
    QVERIFY(header.createOrExtend(m_path, kPassword, {}, true));
    m_plain.resize(size);
    std::mt19937 random(3);
    for (auto& b : m_plain) {
        b = static_cast<std::uint8_t>(random());
    }
    auto stored = m_plain;
    auto cipher = FakeDriveControl::makeCipher(CIPHER_AES256, kPassword, m_key);
    QVERIFY(crypto::storeEncrypt(*cipher, stored.data(), 0, stored.size()));
    // Opening with both in and out keeps the existing file; out alone would truncate it and lose
    // the header just written.
    std::fstream out(m_path, std::ios::in | std::ios::out | std::ios::binary);
    // plainNow seeks to the header's dataOffset() instead, so for a fresh container that value and
    // this 512 must name the same byte.
    out.seekp(512);
    out.write(reinterpret_cast<const char*>(stored.data()), static_cast<std::streamsize>(stored.size()));
}

// Takes the cipher, key, size and offset from the header on disk, so it reads the data correctly
// both before and after a cipher change. A failed open or decryption gives an empty vector, which
// cannot equal m_plain because the test containers are never empty. If makeCipher gives no cipher,
// the bytes are returned as stored.
std::vector<std::uint8_t> ContainerPropertiesDlgTest::plainNow() {
    gui::ContainerHeader header(m_engine);
    if (!header.openAnySlot(m_path, kPassword)) {
        return {};
    }
    std::ifstream in(m_path, std::ios::binary);
    std::vector<std::uint8_t> data(header.dataSize());
    in.seekg(static_cast<std::streamoff>(header.dataOffset()));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    auto cipher = FakeDriveControl::makeCipher(header.cipherId(), kPassword, header.key());
    if (cipher && !crypto::storeDecrypt(*cipher, data.data(), 0, data.size())) {
        return {};
    }
    return data;
}

void ContainerPropertiesDlgTest::okChangesTheLetterAndTheCipherAndKeepsTheData() {
    makeContainer();
    ContainerProperties properties(m_engine);
    // open() returns its error text; an empty string means that the container was opened.
    QCOMPARE(QString::fromStdString(properties.open(m_path, kPassword)), QString());
    CContainerPropertiesDlg dialog(properties, m_engine, false);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    QApplication::processEvents();
    // Enter presses OK: the default button, with no other button holding the focus.
    QVERIFY(dialog.findChild<QPushButton*>("okButton")->isDefault());
    QVERIFY(qobject_cast<QPushButton*>(dialog.focusWidget()) == nullptr);
    auto* letters = dialog.findChild<QComboBox*>("letterCombo");
    auto* ciphers = dialog.findChild<QComboBox*>("algorithmCombo");
    QCOMPARE(letters->count(), 27);
    QCOMPARE(letters->currentIndex(), 0);
    QCOMPARE(ciphers->count(), 6);
    QCOMPARE(ciphers->currentText(), QString("AES (Rijndael) 256 bit (Recommended)"));
    QVERIFY(dialog.findChild<QLabel*>("containerLabel")->text().contains(QString::fromStdString(m_path)));

    const int g = letters->findData(int('G'));
    letters->setCurrentIndex(g);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it by hand to reach a handler connected to that signal.
    emit letters->activated(g);
    const int twofish = ciphers->findData(uint(CIPHER_TWOFISH256));
    ciphers->setCurrentIndex(twofish);
    emit ciphers->activated(twofish);
    (void)vx::testing::saveScreenshot(&dialog, "container-properties");

    gui::clearMessageLog();
    // The boxes open inside click(), so both answers are queued beforehand, in the order in which
    // they are asked.
    gui::setNextAnswer(gui::mb::kIdYes); // the warning
    gui::setNextAnswer(gui::mb::kIdOk);  // "Changes were successfuly saved"
    dialog.findChild<QPushButton*>("okButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const auto shown = gui::shownMessages();
    QCOMPARE(shown.size(), std::size_t(2));
    QVERIFY(shown[0].text.startsWith("It is strongly recommended"));
    QCOMPARE(shown[1].text, QString("Changes were successfuly saved"));
    QCOMPARE(shown[1].caption, QString("Message"));
    // The mask keeps bits 4 to 7, so only the icon is compared and the other flags do not matter.
    QCOMPARE(shown[1].flags & 0xF0U, gui::mb::kIconInformation); // a success is no warning

    // A new header object reads the result from the file, so the check does not depend on what the
    // dialog or properties still hold in memory.
    gui::ContainerHeader header(m_engine);
    QVERIFY(header.openAnySlot(m_path, kPassword));
    QCOMPARE(header.cipherId(), std::uint32_t(CIPHER_TWOFISH256));
    QCOMPARE(header.defaultLetter(), 'G');
    QVERIFY(plainNow() == m_plain);
}

void ContainerPropertiesDlgTest::noToTheWarningChangesNothing() {
    makeContainer();
    std::ifstream in(m_path, std::ios::binary);
    // A copy of the whole file, header included, taken before the container is opened. The
    // comparison at the end therefore also catches a change to the header alone.
    const std::vector<char> before{std::istreambuf_iterator<char>(in), {}};
    ContainerProperties properties(m_engine);
    QCOMPARE(QString::fromStdString(properties.open(m_path, kPassword)), QString());
    CContainerPropertiesDlg dialog(properties, m_engine, false);
    dialog.show();
    auto* ciphers = dialog.findChild<QComboBox*>("algorithmCombo");
    const int cast = ciphers->findData(uint(CIPHER_CAST256));
    ciphers->setCurrentIndex(cast);
    emit ciphers->activated(cast);
    gui::clearMessageLog();
    gui::setNextAnswer(gui::mb::kIdNo);
    dialog.findChild<QPushButton*>("okButton")->click();
    // Answering No returns to the dialog, which stays open with the choice still on screen.
    QVERIFY(dialog.isVisible());
    std::ifstream again(m_path, std::ios::binary);
    QVERIFY(std::vector<char>(std::istreambuf_iterator<char>(again), {}) == before);
}

// The offer that the properties dialog and the desktop program's mount dialog share.
void ContainerPropertiesDlgTest::anInterruptedChangeIsOfferedAndFinished() {
    makeContainer(20 * 1048576); // more than one hot zone of 16 MiB: the stop leaves a part

    {
        // The block ends the first session: properties is destroyed before finishInterruptedChange
        // opens the same container, so the resume can rely only on what is on disk.
        ContainerProperties properties(m_engine);
        QCOMPARE(QString::fromStdString(properties.open(m_path, kPassword)), QString());
        properties.chooseCipher(CIPHER_TWOFISH256);
        // The progress callback returns false whenever it is called, which stops the change; the
        // status is then Stopped and the journal file remains.
        const auto stopped = properties.apply([](std::uint64_t, std::uint64_t) { return false; });
        QCOMPARE(int(stopped.change.status), int(CipherChangeResult::Status::Stopped));
    }
    const std::string journal = gui::CipherChangeJournal::pathFor(m_path);
    QVERIFY(std::filesystem::exists(journal));

    gui::clearMessageLog();
    gui::setNextAnswer(gui::mb::kIdNo);
    // Declining returns false and keeps the journal, so the next call can ask again. Accepting
    // returns true, and the journal is gone afterwards.
    QVERIFY(!finishInterruptedChange(nullptr, m_path, kPassword, m_engine));
    QVERIFY(std::filesystem::exists(journal));
    gui::setNextAnswer(gui::mb::kIdYes);
    QVERIFY(finishInterruptedChange(nullptr, m_path, kPassword, m_engine));
    const auto shown = gui::shownMessages();
    // One question for each call and nothing more: finishing the change adds no success message of
    // its own.
    QCOMPARE(shown.size(), std::size_t(2));
    QCOMPARE(shown[0].text, QString::fromLatin1(kMsgChangePending));
    QCOMPARE(shown[1].text, QString::fromLatin1(kMsgChangePending));
    QVERIFY(!std::filesystem::exists(journal));
    gui::ContainerHeader header(m_engine);
    QVERIFY(header.openAnySlot(m_path, kPassword));
    QCOMPARE(header.cipherId(), std::uint32_t(CIPHER_TWOFISH256));
    QVERIFY(plainNow() == m_plain);

    // Nothing pending any more: nothing is asked, the mount may go on.
    gui::clearMessageLog();
    QVERIFY(finishInterruptedChange(nullptr, m_path, kPassword, m_engine));
    QVERIFY(gui::shownMessages().empty());
    // A wrong password is said as the properties dialog says it.
    gui::setNextAnswer(gui::mb::kIdOk);
    // The journal no longer exists here, so this shows that the password is checked even when
    // there is no change to finish.
    QVERIFY(!finishInterruptedChange(nullptr, m_path, "wrong", m_engine));
    QCOMPARE(gui::shownMessages().size(), std::size_t(1));
    QCOMPARE(gui::shownMessages()[0].text, QString::fromLatin1(kMsgPasswordIncorrect));
}

// The dialogs are widgets and need the QApplication that this macro creates. The moc output is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(ContainerPropertiesDlgTest)
#include "ContainerPropertiesDlgTest.moc"
