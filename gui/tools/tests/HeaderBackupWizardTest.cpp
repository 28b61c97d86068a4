/*
 * Runs the header backup and restore wizard against a real container file in a temporary
 * directory, with a fake drive control for the engine. Before each test, init sets the paths,
 * makes the key, writes a container and empties the message log. The tests then fill in the path
 * pages, move on with next and finish, and compare file contents and logged messages. One test
 * goes through the task object directly for a full round trip, one feeds it unusable paths, and
 * the last runs the modal entry point.
 */
#include "gui/tools/HeaderBackupWizard.h"

#include "app/container/ContainerHeader.h"
#include "app/tools/HeaderBackup.h"
#include "gui/core/MessageBox.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"
#include "platform/system/ExclusiveFile.h"
#include "platform/testing/Files.h"
#include "support/widgets/testing/Screenshot.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <filesystem>
#include <fstream>

using namespace vx;
using namespace vx::tools;
using engine::testing::FakeDriveControl;

namespace {

using vx::testing::readFile;

// Looks for the edit box inside the given page, because the container page and the header page
// both name theirs "pathEdit".
void setPath(support::PageSheet& sheet, int page, const QString& path) {
    sheet.pageWindow(page)->findChild<QLineEdit*>("pathEdit")->setText(path);
}

} // namespace

class HeaderBackupWizardTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void backupThenRestoreBringsTheOldSlotsBack();
    void pagesRefuseWhatCannotWork();
    void successCarriesTheInformationIcon();

private:
    bool makeContainer(const std::string& password);
    QString m_container;
    QString m_header;
    QTemporaryDir m_dir;
    FakeDriveControl m_engine;
    std::unique_ptr<engine::IPasswordKey> m_key;
};

// Qt Test calls this before every test function. The directory belongs to the test object and
// outlives the single test, so a file such as box.hdr may still be there from an earlier one.
void HeaderBackupWizardTest::init() {
    QVERIFY(m_dir.isValid());
    m_container = m_dir.filePath("box.vxc");
    m_header = m_dir.filePath("box.hdr");
    m_key = headerBackupKey(nullptr, FakeDriveControl::kTestIterations);
    QVERIFY(m_key != nullptr);
    QVERIFY(makeContainer("first password"));
    // The tests count messages from zero, so entries left by an earlier test would break their
    // size checks.
    gui::clearMessageLog();
}

// Writes a container of fixed size, cipher and key, so that only the password differs between
// calls. Returns whether the file could be written.
bool HeaderBackupWizardTest::makeContainer(const std::string& password) {
    gui::ContainerHeader header(m_engine);
    header.reset();
    header.setDataSize(65536);
    header.setCipherId(CIPHER_AES256);
    std::array<std::uint8_t, kKeyMaterialSize> key{};
    key.fill(0x33);
    header.setKey(key);
    return header.createOrExtend(m_container.toStdString(), password, {}, true);
}

void HeaderBackupWizardTest::backupThenRestoreBringsTheOldSlotsBack() {
    const std::string container = m_container.toStdString();
    {
        // The second argument picks the direction: true copies the slots out to the header file,
        // false, as further down, writes them back.
        HeaderBackupTask backup(nullptr, true, *m_key);
        auto& sheet = backup.sheet();
        sheet.show();
        setPath(sheet, HeaderBackupTask::kContainerPage, m_container);
        (void)vx::testing::saveScreenshot(&sheet, "header-backup-container");
        QVERIFY(sheet.next());
        setPath(sheet, HeaderBackupTask::kHeaderPage, m_header);
        (void)vx::testing::saveScreenshot(&sheet, "header-backup-header");
        QVERIFY(sheet.finish());
    }
    QCOMPARE(std::filesystem::file_size(m_header.toStdString()), kHeaderBackupSize);

    // A new password replaces the slot; the restore brings the old one back.
    const auto before = readFile(container);
    {
        gui::ContainerHeader header(m_engine);
        QVERIFY(header.openAnySlot(container, "first password"));
        QVERIFY(header.saveSlotToFile(container, "second password"));
    }
    // Proves that the password change really altered the file. Without this check the final
    // comparison would also pass if the restore did nothing.
    QVERIFY(readFile(container) != before);
    {
        HeaderBackupTask restore(nullptr, false, *m_key);
        auto& sheet = restore.sheet();
        sheet.show();
        setPath(sheet, HeaderBackupTask::kContainerPage, m_container);
        QVERIFY(sheet.next());
        setPath(sheet, HeaderBackupTask::kHeaderPage, m_header);
        (void)vx::testing::saveScreenshot(&sheet, "header-restore-header");
        QVERIFY(sheet.finish());
    }
    // The whole file is compared, so the restore must bring back the slots and leave the rest of
    // the container untouched.
    QVERIFY(readFile(container) == before);
    gui::ContainerHeader header(m_engine);
    QVERIFY(header.openAnySlot(container, "first password"));
    QVERIFY(gui::shownMessages().empty());
}

void HeaderBackupWizardTest::pagesRefuseWhatCannotWork() {
    HeaderBackupTask restore(nullptr, false, *m_key);
    auto& sheet = restore.sheet();
    sheet.show();
    struct Case {
        QString path;
        QString message;
    };
    platform::ExclusiveFile holder; // as a mounted container's driver holds it
    // open gives a false value on success, hence the negation. The handle stays open through both
    // cases below, which makes the second one fail as in use although the path is valid.
    QVERIFY(!platform::ExclusiveFile::open(m_container.toStdString(), holder));
    const Case containerCases[] = {
        {m_dir.filePath("missing.vxc"), "Invalid container path"},
        {m_container, "Container is used. Please, unmount it and try again"},
    };
    for (const Case& c : containerCases) {
        gui::clearMessageLog();
        // The answer is set before next() because the refusal shows its message box inside that
        // call.
        gui::setNextAnswer(gui::mb::kIdOk);
        setPath(sheet, HeaderBackupTask::kContainerPage, c.path);
        QVERIFY(!sheet.next());
        // A refused page must stay current, so the user can correct the path.
        QCOMPARE(sheet.currentPage(), int(HeaderBackupTask::kContainerPage));
        QCOMPARE(gui::shownMessages().size(), std::size_t(1));
        QCOMPARE(gui::shownMessages()[0].text, c.message);
        QCOMPARE(gui::shownMessages()[0].caption, QString("Error"));
    }
    // Releasing the file is the only change before the same path is tried again, so the success
    // that follows shows that the open handle was the cause.
    holder.close();
    setPath(sheet, HeaderBackupTask::kContainerPage, m_container);
    QVERIFY(sheet.next());

    // A header file of the wrong size is refused and nothing is written.
    std::ofstream(m_header.toStdString()) << "short";
    // Taken after the container page was accepted and before finish, so any write made by the
    // refused restore would show up as a difference.
    const auto before = readFile(m_container.toStdString());
    gui::clearMessageLog();
    gui::setNextAnswer(gui::mb::kIdOk);
    setPath(sheet, HeaderBackupTask::kHeaderPage, m_header);
    QVERIFY(!sheet.finish());
    QCOMPARE(gui::shownMessages().size(), std::size_t(1));
    QCOMPARE(gui::shownMessages()[0].text, QString(kMsgHeaderWrongSize));
    QVERIFY(readFile(m_container.toStdString()) == before);

    gui::clearMessageLog();
    gui::setNextAnswer(gui::mb::kIdOk);
    // The sheet is still open after the first refusal, so a second finish with another path checks
    // that the page is validated anew.
    setPath(sheet, HeaderBackupTask::kHeaderPage, m_dir.filePath("none.hdr"));
    QVERIFY(!sheet.finish());
    QCOMPARE(gui::shownMessages()[0].text, QString("Invalid security header path"));
}

void HeaderBackupWizardTest::successCarriesTheInformationIcon() {
    // runHeaderBackupWizard blocks in its modal loop, so the pages have to be filled from a timer
    // that fires inside it. The callback looks for the sheet up to 500 times with 10 ms between,
    // about 5 seconds, before it reports a failure.
    QTimer::singleShot(0, [this] {
        for (int i = 0; i < 500; ++i) {
            if (auto* sheet = qobject_cast<support::PageSheet*>(QApplication::activeModalWidget())) {
                setPath(*sheet, HeaderBackupTask::kContainerPage, m_container);
                QVERIFY(sheet->next());
                setPath(*sheet, HeaderBackupTask::kHeaderPage, m_header);
                QVERIFY(sheet->finish());
                return;
            }
            // qWait keeps processing events while it waits, so the window can still open and
            // become the active modal widget.
            QTest::qWait(10);
        }
        QFAIL("no wizard opened");
    });
    // Set before the wizard runs, since the success message appears before the call returns.
    gui::setNextAnswer(gui::mb::kIdOk);
    QVERIFY(runHeaderBackupWizard(nullptr));
    const auto shown = gui::shownMessages();
    QCOMPARE(shown.size(), std::size_t(1));
    QCOMPARE(shown[0].text, QString(kMsgHeaderSuccess));
    // The mask keeps only the bits in 0xF0, so flags outside it, such as the choice of buttons, do
    // not affect the comparison.
    QCOMPARE(shown[0].flags & 0xF0U, gui::mb::kIconInformation);
}

QTEST_MAIN(HeaderBackupWizardTest)
#include "HeaderBackupWizardTest.moc"
