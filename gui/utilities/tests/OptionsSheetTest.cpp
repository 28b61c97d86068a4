/*
 * Operates the options sheet the way a user would and checks what ends up in the settings. The
 * sheet tests build a SheetFixture over a new store, make a page current, work its controls by
 * object name and in most cases press OK or Cancel; the outcome is read from the program's
 * Settings object, from a second one loaded from the same store, or from both. Message boxes are
 * answered in advance with setNextAnswer and looked up afterwards with shownMessages. The
 * conversion between stored hot keys and key sequences is tested without a sheet.
 */
#include "gui/core/OptionsSheet.h"

#include "app/core/Settings.h"
#include "gui/core/MessageBox.h"
#include "platform/registry/RegistryStore.h"
#include "support/widgets/PageSheet.h"

#include <QCheckBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx;
using namespace vx::gui;
using support::PageSheet;

namespace {

// Ends the program when the page has no child of that type and name, so callers can use the result
// without a null check. They make the page current before asking for its controls.
template <typename T> T* control(PageSheet& sheet, int page, const char* name) {
    T* found = sheet.pageWindow(page)->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        qFatal("page %d has no %s", page, name);
    }
    return found;
}

// A sheet over settings kept in a registry file of its own.
struct SheetFixture {
    // The order of these members matters. Later ones are built from earlier ones, and destruction
    // runs the other way: the sheet goes before its handler and the settings, and the folder goes
    // last, after the store kept in it.
    QTemporaryDir dir;
    std::shared_ptr<platform::RegistryStore> store =
        std::make_shared<platform::RegistryStore>(dir.filePath("registry").toStdString());
    Settings settings{store};
    OptionsHandler handler;
    std::unique_ptr<PageSheet> sheet;

    // The settings have to be loaded between two member initializations, so the comma expression
    // makes that call first and then passes the loaded object to the handler.
    explicit SheetFixture(OptionsEnvironment environment = {})
        : handler((settings.load(), settings), std::move(environment)) {
        sheet = createOptionsSheet(handler, nullptr);
        sheet->show();
    }

    // A second Settings over the same store sees only what was saved, not values that were merely
    // changed in the fixture's own object.
    std::unique_ptr<Settings> reloaded() const {
        auto fresh = std::make_unique<Settings>(store);
        fresh->load();
        return fresh;
    }
};

} // namespace

class OptionsSheetTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row, so message counts below refer to the
    // current row alone.
    void init() { clearMessageLog(); }
    void dependentEnabling_data();
    void dependentEnabling();
    void periodValidation_data();
    void periodValidation();
    void okSavesEveryOpenedPage();
    void cancelChangesNothing();
    void hotKeysPageSaysWhenTheyCannotWork();
    void hotKeyCombinations_data();
    void hotKeyCombinations();
};

void OptionsSheetTest::dependentEnabling_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("checkBox");
    QTest::addColumn<QStringList>("followers");
    QTest::addColumn<bool>("initiallyOn");
    QTest::newRow("startup list follows run at login")
        << int(kStartupPage) << "runAtLogonCheck"
        << QStringList{"startupGroup", "startupList", "addStartupButton", "removeStartupButton",
                       "removeAllStartupButton"}
        << false;
    QTest::newRow("period follows auto unmount")
        << int(kSecurityPage) << "autoUnmountCheck" << QStringList{"periodEdit", "periodLabel"} << false;
    QTest::newRow("first hot key") << int(kHotKeysPage) << "unmountAllCheck" << QStringList{"unmountAllKey"}
                                   << false;
    QTest::newRow("second hot key") << int(kHotKeysPage) << "unmountAllForciblyCheck"
                                    << QStringList{"unmountAllForciblyKey"} << false;
}

void OptionsSheetTest::dependentEnabling() {
    QFETCH(int, page);
    QFETCH(QString, checkBox);
    QFETCH(QStringList, followers);
    QFETCH(bool, initiallyOn);
    SheetFixture f;
    QVERIFY(f.sheet->setCurrentPage(page));
    auto* box = control<QCheckBox>(*f.sheet, page, checkBox.toLatin1().constData());
    QCOMPARE(box->isChecked(), initiallyOn);
    // With a box that starts off, the passes are off, on, off. The first compares the followers
    // before any click, the others after one click each, which shows that they follow in both
    // directions.
    for (const bool on : {initiallyOn, !initiallyOn, initiallyOn}) {
        if (box->isChecked() != on) {
            box->click();
        }
        for (const QString& name : followers) {
            QCOMPARE(control<QWidget>(*f.sheet, page, name.toLatin1().constData())->isEnabled(), on);
        }
    }
}

// The stored value counts only for accepted rows; refused ones carry a 0 that is not looked at.
void OptionsSheetTest::periodValidation_data() {
    QTest::addColumn<bool>("autoUnmount");
    QTest::addColumn<QString>("period");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("stored");
    QTest::newRow("30 minutes") << true << "30" << true << 30;
    QTest::newRow("one minute") << true << " 1 " << true << 1;
    QTest::newRow("zero") << true << "0" << false << 0;
    QTest::newRow("negative") << true << "-5" << false << 0;
    QTest::newRow("not a number") << true << "abc" << false << 0;
    QTest::newRow("empty") << true << "" << false << 0;
    // With auto unmount off the text is not checked, and a period of 0 is expected in the store.
    QTest::newRow("anything goes when off") << false << "abc" << true << 0;
}

void OptionsSheetTest::periodValidation() {
    QFETCH(bool, autoUnmount);
    QFETCH(QString, period);
    QFETCH(bool, accepted);
    QFETCH(int, stored);
    SheetFixture f;
    QVERIFY(f.sheet->setCurrentPage(kSecurityPage));
    auto* check = control<QCheckBox>(*f.sheet, kSecurityPage, "autoUnmountCheck");
    if (check->isChecked() != autoUnmount) {
        check->click();
    }
    control<QLineEdit>(*f.sheet, kSecurityPage, "periodEdit")->setText(period);
    setNextAnswer(mb::kIdOk);
    f.sheet->button(PageSheet::Button::Ok)->click();

    if (accepted) {
        QVERIFY(shownMessages().empty());
        QCOMPARE(f.sheet->result(), int(QDialog::Accepted));
        const auto saved = f.reloaded();
        QCOMPARE(saved->autoUnmount, autoUnmount);
        QCOMPARE(saved->autoUnmountIdlePeriod, stored);
    } else {
        QCOMPARE(shownMessages().size(), std::size_t{1});
        QCOMPARE(shownMessages()[0].text, QString("Invalid auto unmount period"));
        QCOMPARE(shownMessages()[0].caption, QString("Error"));
        QCOMPARE(shownMessages()[0].flags & mb::kIconMask, mb::kIconError);
        QVERIFY(f.sheet->isVisible());
        QCOMPARE(f.sheet->currentPage(), int(kSecurityPage));
        // Nor can the user leave the page for another one.
        setNextAnswer(mb::kIdOk);
        QVERIFY(!f.sheet->setCurrentPage(kGeneralPage));
        // The refused rows all have auto unmount ticked, so false here means that nothing was
        // saved.
        QCOMPARE(f.reloaded()->autoUnmount, false);
    }
}

void OptionsSheetTest::okSavesEveryOpenedPage() {
    OptionsEnvironment environment;
    // Three picks for three clicks on the add button, with one path given twice. The list on the
    // page shows all 3 entries, while the saved startups hold each path once, in the order of
    // first appearance: b, then a.
    QStringList chosen{"/data/b.vxc", "/data/a.vxc", "/data/b.vxc"};
    environment.chooseContainer = [&](QWidget*) { return chosen.takeFirst(); };
    SheetFixture f(environment);

    QVERIFY(f.sheet->setCurrentPage(kGeneralPage));
    control<QCheckBox>(*f.sheet, kGeneralPage, "protectContainersCheck")->click(); // on -> off
    QVERIFY(f.sheet->setCurrentPage(kStartupPage));
    control<QCheckBox>(*f.sheet, kStartupPage, "runAtLogonCheck")->click();
    for (int i = 0; i < 3; ++i) {
        control<QPushButton>(*f.sheet, kStartupPage, "addStartupButton")->click();
    }
    QCOMPARE(control<QListWidget>(*f.sheet, kStartupPage, "startupList")->count(), 3);
    QVERIFY(f.sheet->setCurrentPage(kHotKeysPage));
    control<QCheckBox>(*f.sheet, kHotKeysPage, "unmountAllCheck")->click();
    control<QKeySequenceEdit>(*f.sheet, kHotKeysPage, "unmountAllKey")
        ->setKeySequence(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F9));
    QVERIFY(f.sheet->setCurrentPage(kFlashDrivePage));
    control<QCheckBox>(*f.sheet, kFlashDrivePage, "scanFlashDriveCheck")->click();
    // OK on the last page keeps what was entered on the others.
    f.sheet->button(PageSheet::Button::Ok)->click();
    QCOMPARE(f.sheet->result(), int(QDialog::Accepted));

    const auto loaded = f.reloaded();
    Settings& saved = *loaded;
    QCOMPARE(saved.protectContainers, false);
    // Run at login lives in the autostart entry, which the program's Settings writes.
    QCOMPARE(f.settings.runAtLogon, true);
    QCOMPARE(saved.startups, (std::vector<std::string>{"/data/b.vxc", "/data/a.vxc"}));
    QCOMPARE(saved.scanFlashDrive, false);
    // No control for this value was touched, so it must come through the save unchanged.
    QCOMPARE(saved.minimizeOnClose, true);
    const HotKeyEntry* hotKey = saved.findHotKey(kHotKeyUnmountAll);
    QVERIFY(hotKey != nullptr);
    QCOMPARE(hotKey->enabled, true);
    // Virtual-key code of F9: F1 is 0x70 and the function keys follow in sequence, so 0x70 + 8.
    QCOMPARE(hotKey->virtualKey, std::uint16_t{0x78});
    QCOMPARE(hotKey->flags, std::uint16_t(kHotKeyControl | kHotKeyAlt));
    QCOMPARE(saved.findHotKey(kHotKeyUnmountAllForcibly)->enabled, false);
    QCOMPARE(f.settings.startups, saved.startups); // the program's own object too
}

void OptionsSheetTest::cancelChangesNothing() {
    SheetFixture f;
    QVERIFY(f.sheet->setCurrentPage(kSecurityPage));
    control<QCheckBox>(*f.sheet, kSecurityPage, "secretKeyfilesCheck")->click();
    f.sheet->button(PageSheet::Button::Cancel)->click();
    QCOMPARE(f.sheet->result(), int(QDialog::Rejected));
    // The click changed the control alone. Without OK, neither the object the program uses nor the
    // store takes it over.
    QCOMPARE(f.settings.allowSecretKeyFiles, false);
    QCOMPARE(f.reloaded()->allowSecretKeyFiles, false);
}

void OptionsSheetTest::hotKeysPageSaysWhenTheyCannotWork() {
    {
        SheetFixture f;
        QVERIFY(f.sheet->setCurrentPage(kHotKeysPage));
        // A widget on a page that is not shown is never visible, so the page has to be current for
        // this check to mean anything.
        QVERIFY(!control<QLabel>(*f.sheet, kHotKeysPage, "hotKeysUnavailableLabel")->isVisible());
        // The defaults, shown in the controls.
        QCOMPARE(control<QKeySequenceEdit>(*f.sheet, kHotKeysPage, "unmountAllKey")->keySequence(),
                 QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_U));
    }
    OptionsEnvironment wayland;
    wayland.hotKeysAvailable = false;
    wayland.hotKeysUnavailableReason = "Wayland session";
    SheetFixture f(wayland);
    QVERIFY(f.sheet->setCurrentPage(kHotKeysPage));
    auto* label = control<QLabel>(*f.sheet, kHotKeysPage, "hotKeysUnavailableLabel");
    QVERIFY(label->isVisible());
    QVERIFY(label->text().contains("not available"));
    QVERIFY(label->text().contains("Wayland session"));
}

// The flags add up from 1 for Shift, 2 for Ctrl, 4 for Alt and 8 for Super, so Shift+Alt is 5 and
// Ctrl+Shift is 3. Letters and digits use their character code as the virtual key; the other keys
// have codes of their own, such as 0x7B for F12.
void OptionsSheetTest::hotKeyCombinations_data() {
    QTest::addColumn<int>("virtualKey");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QKeySequence>("sequence");
    QTest::newRow("Shift+Alt+U") << int('U') << 5 << QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_U);
    QTest::newRow("Ctrl+7") << int('7') << 2 << QKeySequence(Qt::CTRL | Qt::Key_7);
    QTest::newRow("Super+F12") << 0x7B << 8 << QKeySequence(Qt::META | Qt::Key_F12);
    QTest::newRow("Ctrl+Shift+Delete") << 0x2E << 3 << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete);
    QTest::newRow("Alt+Home") << 0x24 << 4 << QKeySequence(Qt::ALT | Qt::Key_Home);
}

// Each row is converted both ways, so the two functions have to be exact inverses for these
// combinations.
void OptionsSheetTest::hotKeyCombinations() {
    QFETCH(int, virtualKey);
    QFETCH(int, flags);
    QFETCH(QKeySequence, sequence);
    QCOMPARE(OptionsHotKeysPage::keySequenceOf(std::uint16_t(virtualKey), std::uint16_t(flags)), sequence);
    std::uint16_t key = 0;
    std::uint16_t bits = 0;
    QVERIFY(OptionsHotKeysPage::hotKeyOf(sequence, key, bits));
    QCOMPARE(int(key), virtualKey);
    QCOMPARE(int(bits), flags);
    // A key the hot keys cannot take leaves the entry as it was.
    QVERIFY(!OptionsHotKeysPage::hotKeyOf(QKeySequence(Qt::Key_Launch0), key, bits));
    QVERIFY(!OptionsHotKeysPage::hotKeyOf(QKeySequence(), key, bits));
}

QTEST_MAIN(OptionsSheetTest)
#include "OptionsSheetTest.moc"
