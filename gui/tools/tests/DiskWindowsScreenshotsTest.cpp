/*
 * Opens windows whose contents depend on the machine, checks the texts and controls concerned, and
 * saves a screenshot of each in English and in German. windows() runs once per language: it
 * switches the shared translator first and then builds each window in a block of its own, so one
 * is destroyed before the next is made. What the machine offers is either forced to a fixed state
 * or compared with the platform functions' own answer, so the checks do not assume a particular
 * system.
 */
#include "app/core/Settings.h"
#include "app/external/ToralUtilities.h"
#include "gui/core/AboutBox.h"
#include "gui/core/CStaticContainerInfo.h"
#include "gui/core/DiskTools.h"
#include "gui/core/Language.h"
#include "gui/core/MountContainerDlg.h"
#include "gui/core/OptionsSheet.h"
#include "gui/tools/CreationWizard.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"
#include "platform/system/FileSystems.h"
#include "support/widgets/PageSheet.h"
#include "support/widgets/testing/Screenshot.h"
#include "support/widgets/testing/WidgetLookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace vx;
using namespace vx::gui;
using vx::tools::CreationWizard;

namespace {

using vx::testing::child;

const char* noDescription(std::uint32_t) {
    return "";
}
std::uint32_t noError() {
    return 0;
}
engine::IDriveControl* noEngine() {
    return nullptr;
}
// Stubs for the engine's function table: no engine, an empty description and error 0. The mount
// and format dialogs receive this table next to the fake engine, which is passed separately.
const engine::MountEngineFunctions kApi{&noEngine, &noDescription, &noError};

} // namespace

// The windows that say what this machine can do with disks: the creation wizard's file
// systems, the Security page's note on inactivity, the mount dialog's Sharing tab where user
// shares are off, the info tile's file-system name and the About box's system info; in
// English and German.
class DiskWindowsScreenshotsTest : public QObject {
    Q_OBJECT
private slots:
    // windows() calls the translator without testing it for null, so a failure here has to stop
    // the run; QtTest then skips the test rows.
    void initTestCase() { QVERIFY(ToralUtilities::getToralFactory()->getTranslator(&m_translator)); }
    void windows_data();
    void windows();

private:
    void shoot(QWidget* window, const QString& name);
    ToralUtilities::ITranslator* m_translator = nullptr;
    QString m_language;
};

// The language becomes part of the name, as in "format-dialog-German", so the second row does not
// overwrite the pictures of the first.
void DiskWindowsScreenshotsTest::shoot(QWidget* window, const QString& name) {
    testing::showAndSaveScreenshot(window, name + QStringLiteral("-") + m_language);
}

// Besides the language, each row holds words expected on screen in it. Finding them shows that the
// translation was really in use.
void DiskWindowsScreenshotsTest::windows_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("noIdleWord");
    QTest::addColumn<QString>("systemInfo");
    QTest::newRow("English") << "English"
                             << "cannot be measured"
                             << "System info";
    QTest::newRow("German") << "German"
                            << "nicht gemessen"
                            << "Systeminformationen";
}

void DiskWindowsScreenshotsTest::windows() {
    QFETCH(QString, language);
    QFETCH(QString, noIdleWord);
    QFETCH(QString, systemInfo);
    m_language = language;
    // Unloading first removes what an earlier row loaded. English is the language of the source
    // texts and needs no file, so its row ends here with nothing loaded.
    m_translator->unload();
    if (language != QLatin1String("English")) {
        QVERIFY2(m_translator->load(LanguageManager::languageFolder() + QStringLiteral("/") + language),
                 "build the vx_languages target first");
    }
    engine::testing::FakeDriveControl engine;
    Settings settings;

    {
        // The file systems this machine offers, the preferred one chosen.
        CreationWizard wizard(nullptr, engine, settings);
        wizard.sheet().show();
        // The page is selected directly, without filling in the location and security pages first.
        QVERIFY(wizard.sheet().setCurrentPage(CreationWizard::kFileSystem));
        auto* list =
            child<QComboBox>(wizard.sheet().pageWindow(CreationWizard::kFileSystem), "fileSystemCombo");
        // The expected list comes from the platform functions for this same machine, so the count
        // and the selected entry hold whatever file systems it has.
        const auto offered = platform::offeredFileSystems(platform::thisMachine());
        QCOMPARE(list->count(), static_cast<int>(offered.size()));
        QCOMPARE(list->currentIndex(), platform::preferredChoice(offered));
        shoot(&wizard.sheet(), QStringLiteral("creation-wizard-file-system"));
    }
    // Both measures must show the note, but only None has its wording checked.
    for (const auto& [measure, name] :
         {std::pair{OptionsEnvironment::IdleMeasure::None, "options-security-no-idle-source"},
          std::pair{OptionsEnvironment::IdleMeasure::LogindHint, "options-security-logind-idle-hint"}}) {
        OptionsEnvironment environment;
        environment.idleMeasure = measure;
        // Declared before the sheet that works with it, so the handler is destroyed after the
        // sheet.
        OptionsHandler handler(settings, environment);
        auto sheet = createOptionsSheet(handler, nullptr);
        sheet->show();
        QVERIFY(sheet->setCurrentPage(kSecurityPage));
        // Applies the page's layout at once instead of waiting for the event loop.
        sheet->pageWindow(kSecurityPage)->layout()->activate();
        auto* note = child<QLabel>(sheet->pageWindow(kSecurityPage), "idleUnavailableLabel");
        QVERIFY(note->isVisible());
        if (measure == OptionsEnvironment::IdleMeasure::None) {
            QVERIFY2(note->text().contains(noIdleWord), qPrintable(note->text()));
        }
        shoot(sheet.get(), QString::fromLatin1(name));
        sheet->button(support::PageSheet::Button::Cancel)->click();
    }
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("box.vxc"));
        MountContainerDlg dialog(MountContext{engine, kApi, settings}, path, false, false);
        // Forces the state in which user shares are off, whatever this machine supports.
        dialog.showSharingSupport(platform::UserShareSupport::TurnedOff);
        child<QTabWidget>(&dialog, "tabs")->setCurrentIndex(1);
        QVERIFY(!child<QCheckBox>(&dialog, "enableSharingCheck")->isEnabled());
        QVERIFY(!child<QLineEdit>(&dialog, "shareNameEdit")->isEnabled());
        // The dialog has not been shown yet, so isVisible() would be false for any child.
        // isVisibleTo asks whether the label would appear once the dialog does, which also needs
        // its tab to be the current one, as set above.
        QVERIFY(child<QLabel>(&dialog, "sharingUnavailableLabel")->isVisibleTo(&dialog));
        shoot(&dialog, QStringLiteral("mount-dialog-sharing-off"));
    }
    {
        CStaticContainerInfo tile;
        tile.resize(220, 420);
        CStaticContainerInfo::Facts facts;
        facts.name = QStringLiteral("K:");
        // With 650 MiB in total and 410 MiB free, the tile describes a disk with 240 MiB in use.
        facts.totalBytes = 650ULL * 1048576;
        facts.freeBytes = 410ULL * 1048576;
        facts.fileSystem = QStringLiteral("NTFS");
        facts.cipherId = 1;
        tile.showFacts(facts);
        shoot(&tile, QStringLiteral("info-tile-ntfs"));
    }
    {
        // The Format dialog offers the same list by the engine's names, the preferred one chosen.
        DiskRow disk;
        disk.letter = 'K';
        disk.name = "K:";
        const auto offered = platform::offeredFileSystems(platform::thisMachine());
        bool seen = false;
        // runFormatDialog blocks until its dialog closes, so the checks are queued beforehand and
        // run in the dialog's own event loop. Capturing by reference works because that loop runs
        // inside this block, while the variables still exist.
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            QVERIFY(dialog != nullptr && dialog->objectName() == QLatin1String("formatDialog"));
            auto* list = child<QComboBox>(dialog, "fileSystemCombo");
            QCOMPARE(list->count(), static_cast<int>(offered.size()));
            QCOMPARE(list->currentText(),
                     QString::fromLatin1(
                         offered[static_cast<std::size_t>(platform::preferredChoice(offered))].name));
            shoot(dialog, QStringLiteral("format-dialog"));
            seen = true;
            // Closes the dialog, which lets the blocked runFormatDialog call return.
            static_cast<QDialog*>(dialog)->reject();
        });
        runFormatDialog(nullptr, engine, kApi, disk);
        // Fails if the call returned without the queued checks having run to their end, for
        // example because no dialog was opened.
        QVERIFY(seen);
    }
    {
        AboutFacts facts;
        facts.driverVersion = std::make_pair(std::uint16_t{2}, std::uint16_t{2});
        // Shifting by 30 turns GiB into bytes: 16 GiB of memory with 9 GiB available, and below it
        // 120 GiB of free disk space.
        facts.totalMemory = 16ULL << 30;
        facts.availableMemory = 9ULL << 30;
        facts.freeSpace = 120ULL << 30;
        // Created without a parent, so the unique_ptr is its only owner.
        std::unique_ptr<QDialog> box(createAboutBox(nullptr, facts, QPixmap()));
        auto* tabs = child<QTabWidget>(box.get(), "aboutTabs");
        QCOMPARE(tabs->count(), 3);
        // The tab title is compared in the row's language before the tab is brought to the front
        // for the picture.
        QCOMPARE(tabs->tabText(1), systemInfo);
        tabs->setCurrentIndex(1);
        shoot(box.get(), QStringLiteral("about-system-info"));
    }
}

QTEST_MAIN(DiskWindowsScreenshotsTest)
#include "DiskWindowsScreenshotsTest.moc"
