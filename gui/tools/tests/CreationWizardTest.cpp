/*
 * Steps through the container creation wizard as a user would and checks what each page accepts,
 * refuses or fills in. The tests set the widgets by object name and then call leave(), which tries
 * to go to the next page and returns the refusal message, or an empty string when the page let go.
 * Two of the tests are driven by tables whose message column uses that same convention. A new
 * wizard is built for each row, while the temporary folder, the fake engine and the settings are
 * shared. No test finishes the wizard, so no container is created.
 */
#include "gui/tools/CreationWizard.h"

#include "app/core/Settings.h"
#include "app/tools/CreationChecks.h"
#include "gui/core/MessageBox.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"
#include "support/widgets/testing/Screenshot.h"
#include "support/widgets/testing/WidgetLookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace vx;
using namespace vx::tools;
using engine::testing::FakeDriveControl;

namespace {

using vx::testing::child;

} // namespace

class CreationWizardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sizeTextIsItsLeadingDigits();
    void locationPageRefusesBadInput_data();
    void locationPageRefusesBadInput();
    void securityPageChecksPasswords_data();
    void securityPageChecksPasswords();
    void ramContainerOffersNoOptionsAndNoPassword();
    void flashDriveModeFillsPathAndSize();

private:
    // Leaves the page with the current contents; the message shown, or empty.
    QString leave(CreationWizard& wizard);
    QTemporaryDir m_dir;
    FakeDriveControl m_engine;
    gui::Settings m_settings;
};

// A failure here makes QtTest skip the other tests, which build their paths in this folder.
void CreationWizardTest::initTestCase() {
    QVERIFY(m_dir.isValid());
}

// Messages are returned only for a refusal; when the page lets go, the log is cleared and the
// result is empty. A refusal that shows nothing returns a text of its own, so it cannot pass for a
// success.
QString CreationWizardTest::leave(CreationWizard& wizard) {
    gui::clearMessageLog();
    // A refusal opens its message box inside next(), so the answer has to be queued first.
    gui::setNextAnswer(gui::mb::kIdOk);
    const bool went = wizard.sheet().next();
    const auto shown = gui::shownMessages();
    if (went) {
        gui::clearMessageLog();
        return {};
    }
    return shown.empty() ? QStringLiteral("(kept without a message)") : shown[0].text;
}

void CreationWizardTest::sizeTextIsItsLeadingDigits() {
    QCOMPARE(sizeFromText("700 MB (CD700)"), 700);
    QCOMPARE(sizeFromText("4481 MB (DVD+R)"), 4481);
    QCOMPARE(sizeFromText("650"), 650);
    // Text without leading digits gives 0, the size that the location page refuses as invalid.
    QCOMPARE(sizeFromText("MB"), 0);
    // Twenty digits do not fit an int. The result is one above the maximum, so an oversized entry
    // stays recognisable as too large instead of wrapping to some valid number.
    QCOMPARE(sizeFromText("99999999999999999999"), kMaxContainerSizeMb + 1);
}

// An empty message means that the page must let go.
void CreationWizardTest::locationPageRefusesBadInput_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("message");
    const QString ok = m_dir.filePath("new.vxc");
    QTest::newRow("size 0") << "file" << ok << "0"
                            << "Container size is invalid";
    // One more than the 9999999 used in the free space row below, which is still a valid size: the
    // two rows mark both sides of the upper limit.
    QTest::newRow("size 10000000") << "file" << ok << "10000000"
                                   << "Container size is invalid";
    QTest::newRow("empty path") << "file"
                                << ""
                                << "10"
                                << "Container path is invalid";
    QTest::newRow("a folder") << "file" << m_dir.path() << "10"
                              << "Container path is invalid";
    QTest::newRow("missing folder") << "file" << m_dir.filePath("no/such.vxc") << "10"
                                    << "Container path is invalid";
    // The size passes the range check and fails on disk space. 9999999 MB is about 9.5 TiB, so the
    // row needs a temporary folder on a disk with less free space than that.
    QTest::newRow("beyond the free space")
        << "file" << ok << "9999999"
        << "Container size is too large\r\nPlease set another size or change "
           "container's location";
    QTest::newRow("hidden in a missing container")
        << "hidden" << m_dir.filePath("missing.vxc") << "10"
        << "Subcontainer path is invalid\r\nPlease enter path of existing container";
    QTest::newRow("fits") << "file" << ok << "10"
                          << "";
    // The same empty path that is refused for a file container above.
    QTest::newRow("RAM ignores the path") << "ram"
                                          << ""
                                          << "10"
                                          << "";
}

void CreationWizardTest::locationPageRefusesBadInput() {
    QFETCH(QString, kind);
    QFETCH(QString, path);
    QFETCH(QString, size);
    QFETCH(QString, message);
    CreationWizard wizard(nullptr, m_engine, m_settings);
    wizard.sheet().show();
    QWidget* page = wizard.sheet().pageWindow(CreationWizard::kLocation);
    // A kind other than "ram" or "hidden" selects the file container.
    child<QRadioButton>(page, kind == "ram"      ? "ramRadio"
                              : kind == "hidden" ? "hiddenRadio"
                                                 : "fileRadio")
        ->setChecked(true);
    child<QLineEdit>(page, "pathEdit")->setText(path);
    child<QComboBox>(page, "sizeCombo")->setEditText(size);
    QCOMPARE(leave(wizard), message);
    // Page 1 is the security page; a refusal must leave the wizard on page 0.
    QCOMPARE(wizard.sheet().currentPage(), message.isEmpty() ? 1 : 0);
    // Even the row that fits must not leave a file behind: passing this page only checks the path.
    QVERIFY(!std::filesystem::exists(m_dir.filePath("new.vxc").toStdString()));
}

// The rows are chosen so that one rule decides each: "password1" and "password2" are long enough
// and fail only on the difference, two empty entries are equal and fail only as empty, and seven
// against eight characters marks the minimum length.
void CreationWizardTest::securityPageChecksPasswords_data() {
    QTest::addColumn<uint>("cipher");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    QTest::newRow("differ") << uint(CIPHER_AES256) << "password1"
                            << "password2"
                            << "Password and confirmation are not equal";
    QTest::newRow("empty") << uint(CIPHER_AES256) << ""
                           << ""
                           << "Password can not be empty";
    QTest::newRow("seven characters") << uint(CIPHER_AES256) << "1234567"
                                      << "1234567"
                                      << "Password must be as least 8 characters long";
    QTest::newRow("eight characters") << uint(CIPHER_AES256) << "12345678"
                                      << "12345678"
                                      << "";
    // Three characters would be too short with a cipher; with none selected, the length does not
    // count.
    QTest::newRow("None discards the password") << uint(CIPHER_NONE) << "abc"
                                                << "abc"
                                                << "";
}

void CreationWizardTest::securityPageChecksPasswords() {
    QFETCH(uint, cipher);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    CreationWizard wizard(nullptr, m_engine, m_settings);
    wizard.sheet().show();
    QWidget* location = wizard.sheet().pageWindow(CreationWizard::kLocation);
    child<QLineEdit>(location, "pathEdit")->setText(m_dir.filePath("new.vxc"));
    child<QComboBox>(location, "sizeCombo")->setEditText("10");
    // The security page is reached through a location page with valid input, so a failure here is
    // not about passwords.
    QCOMPARE(leave(wizard), QString());
    QWidget* page = wizard.sheet().pageWindow(CreationWizard::kSecurity);
    (void)vx::testing::saveScreenshot(&wizard.sheet(), "creation-wizard-security");
    QVERIFY(child<QLabel>(page, "warningLabel")->isVisible());
    auto* algorithms = child<QComboBox>(page, "algorithmCombo");
    algorithms->setCurrentIndex(algorithms->findData(cipher));
    // With no cipher the edit is disabled, but setText still works on it, so there really is a
    // password for the page to discard.
    child<QLineEdit>(page, "passwordEdit")->setText(password);
    child<QLineEdit>(page, "confirmationEdit")->setText(confirmation);
    QCOMPARE(leave(wizard), message);
    if (cipher == CIPHER_NONE) {
        QVERIFY(wizard.settings().password.empty());
        QVERIFY(!child<QLineEdit>(page, "passwordEdit")->isEnabled());
    }
    if (message.isEmpty()) {
        (void)vx::testing::saveScreenshot(&wizard.sheet(), "creation-wizard-options");
        // The options page is left with its defaults and must not object.
        QVERIFY(wizard.sheet().next());
        (void)vx::testing::saveScreenshot(&wizard.sheet(), "creation-wizard-file-system");
        QWidget* fs = wizard.sheet().pageWindow(CreationWizard::kFileSystem);
        QCOMPARE(child<QComboBox>(fs, "fileSystemCombo")->currentText(), QString("NTFS (Recommended)"));
        QCOMPARE(child<QLineEdit>(fs, "labelEdit")->text(), QString("NEW DISK"));
    }
}

// The RAM choice on the first page has to carry over to the two pages after it. The test selects
// no cipher and clears no box itself; it only reads what the pages have set.
void CreationWizardTest::ramContainerOffersNoOptionsAndNoPassword() {
    CreationWizard wizard(nullptr, m_engine, m_settings);
    wizard.sheet().show();
    QWidget* location = wizard.sheet().pageWindow(CreationWizard::kLocation);
    (void)vx::testing::saveScreenshot(&wizard.sheet(), "creation-wizard-location");
    child<QRadioButton>(location, "ramRadio")->setChecked(true);
    QVERIFY(!child<QLineEdit>(location, "pathEdit")->isEnabled());
    child<QComboBox>(location, "sizeCombo")->setEditText("16");
    QCOMPARE(leave(wizard), QString());
    QWidget* security = wizard.sheet().pageWindow(CreationWizard::kSecurity);
    QCOMPARE(child<QComboBox>(security, "algorithmCombo")->currentData().toUInt(), uint(CIPHER_NONE));
    QVERIFY(!child<QLineEdit>(security, "passwordEdit")->isEnabled());
    QVERIFY(!child<QPushButton>(security, "generateButton")->isEnabled());
    QCOMPARE(leave(wizard), QString());
    QWidget* options = wizard.sheet().pageWindow(CreationWizard::kOptions);
    // The name is passed as the failure text, so a failing run tells which of the four boxes was
    // still enabled.
    for (const char* name : {"fillCheck", "mountAfterCheck", "startupCheck", "favoritesCheck"}) {
        QVERIFY2(!child<QCheckBox>(options, name)->isEnabled(), name);
    }
    // A disabled box can still be ticked, so the tick is checked separately.
    QVERIFY(!child<QCheckBox>(options, "favoritesCheck")->isChecked());
}

void CreationWizardTest::flashDriveModeFillsPathAndSize() {
    // The size is 128974853 bytes, five more than 123 MiB; the page must round down and offer 123,
    // since 124 would not fit on the drive.
    FlashDrive drive{m_dir.path(), 123ull * 1048576 + 5};
    CreationWizard wizard(nullptr, m_engine, m_settings, &drive);
    wizard.sheet().show();
    QWidget* location = wizard.sheet().pageWindow(CreationWizard::kLocation);
    QCOMPARE(child<QLineEdit>(location, "pathEdit")->text(), m_dir.path() + "/NewDisk.vxc");
    QCOMPARE(child<QComboBox>(location, "sizeCombo")->currentText(), QString("123"));
}

QTEST_MAIN(CreationWizardTest)
#include "CreationWizardTest.moc"
