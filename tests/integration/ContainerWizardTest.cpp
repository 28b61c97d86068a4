// The creation wizard and the properties' password change end to end: the wizard's pages
// filled as a user would, Finish running the creation steps in the task runner against
// private daemons, and the new container and hidden subcontainer mounted with vaultex-cli.
#include "app/core/Settings.h"
#include "app/external/MountEngine.h"
#include "app/tools/ContainerProperties.h"
#include "gui/tools/CreationWizard.h"
#include "support/widgets/testing/WidgetLookup.h"
#include "tests/integration/EngineFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

using namespace vx;
using namespace vx::tools;

namespace {

using vx::testing::child;

} // namespace

// Qt Test runs the private slots in the order they are declared, initTestCase first, and they
// share one fixture. That order matters: the password test opens wizard.vxc as the wizard test
// left it and reads back a file written there.
class ContainerWizardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wizardCreatesAContainerAndAHiddenSubcontainerThatMount();
    void aChangedPasswordMountsAndTheOldOneNoLonger();

private:
    bool create(ContainerKind kind, const QString& password, const QString& sizeMb, uint cipher, char letter);
    std::unique_ptr<vx::testing::EngineFixture> m_fx;
    gui::Settings m_settings;
};

void ContainerWizardTest::initTestCase() {
    // The daemons are started here rather than in a constructor, so QVERIFY2 can report a failure
    // with the fixture's log.
    m_fx = std::make_unique<vx::testing::EngineFixture>();
    QVERIFY2(m_fx->start(), m_fx->log().c_str());
    m_fx->applyEnvironment();
}

// Walks the wizard page by page and returns false as soon as a page does not let next go on. The
// result is a bool and no QVERIFY is used inside, because QVERIFY returns without a value and so
// does not fit here.
bool ContainerWizardTest::create(ContainerKind kind, const QString& password, const QString& sizeMb,
                                 uint cipher, char letter) {
    engine::IDriveControl& control = *engine::getToralDriveControl();
    CreationWizard wizard(nullptr, control, m_settings, nullptr,
                          [] { return std::string(engine::getErrorDescription(engine::getLastError())); });
    auto& sheet = wizard.sheet();
    sheet.show();
    QWidget* location = sheet.pageWindow(CreationWizard::kLocation);
    child<QRadioButton>(location, kind == ContainerKind::Hidden ? "hiddenRadio" : "fileRadio")
        ->setChecked(true);
    // Both kinds use the same path: the File run makes wizard.vxc, and the Hidden run then puts
    // its subcontainer into it.
    child<QLineEdit>(location, "pathEdit")->setText(QString::fromStdString(m_fx->path("wizard.vxc")));
    child<QComboBox>(location, "sizeCombo")->setEditText(sizeMb);
    if (!sheet.next()) {
        return false;
    }
    QWidget* security = sheet.pageWindow(CreationWizard::kSecurity);
    auto* algorithms = child<QComboBox>(security, "algorithmCombo");
    // The cipher is chosen by the id stored with the item, not by its text.
    algorithms->setCurrentIndex(algorithms->findData(cipher));
    child<QLineEdit>(security, "passwordEdit")->setText(password);
    child<QLineEdit>(security, "confirmationEdit")->setText(password);
    if (!sheet.next()) {
        return false;
    }
    QWidget* options = sheet.pageWindow(CreationWizard::kOptions);
    auto* letters = child<QComboBox>(options, "letterCombo");
    // The letters are stored as int, so the char is converted before the search: 'P' is looked up
    // as 80.
    letters->setCurrentIndex(letters->findData(int(letter)));
    // Left unmounted, the file is free for the Hidden run that follows and for the mounts through
    // vaultex-cli.
    child<QCheckBox>(options, "mountAfterCheck")->setChecked(false);
    child<QCheckBox>(options, "favoritesCheck")->setChecked(false);
    if (!sheet.next()) {
        return false;
    }
    QWidget* fileSystem = sheet.pageWindow(CreationWizard::kFileSystem);
    child<QComboBox>(fileSystem, "fileSystemCombo")->setCurrentText("ext4");
    return sheet.finish();
}

void ContainerWizardTest::wizardCreatesAContainerAndAHiddenSubcontainerThatMount() {
    QVERIFY(create(ContainerKind::File, "outer password", "24", CIPHER_AES256, 'P'));
    QVERIFY(create(ContainerKind::Hidden, "hidden password", "16", CIPHER_TWOFISH256, 'H'));
    // No letter is given: the disks come up at P and H, as chosen in the wizard, and the password
    // decides which one opens.
    auto outer = m_fx->cli("mount " + m_fx->path("wizard.vxc") + " --password-stdin", "outer password\n");
    QVERIFY2(outer.exitCode == 0, outer.output.c_str());
    auto inner = m_fx->cli("mount " + m_fx->path("wizard.vxc") + " --password-stdin", "hidden password\n");
    QVERIFY2(inner.exitCode == 0, inner.output.c_str());
    m_fx->writeText(m_fx->mountPoint('P') + "/outer", "outer");
    m_fx->writeText(m_fx->mountPoint('H') + "/inner", "inner");
    QCOMPARE(m_fx->readText(m_fx->mountPoint('H') + "/inner"), std::string("inner"));
    const std::string list = m_fx->cli("list").output;
    // Only the hidden one was made with Twofish, so its name in the list shows that the chosen
    // cipher reached the creation.
    QVERIFY2(list.find("Twofish 256") != std::string::npos, list.c_str());
    QCOMPARE(m_fx->cli("unmount H").exitCode, 0);
    QCOMPARE(m_fx->cli("unmount P").exitCode, 0);
}

void ContainerWizardTest::aChangedPasswordMountsAndTheOldOneNoLonger() {
    engine::IDriveControl& control = *engine::getToralDriveControl();
    ContainerProperties properties(control);
    // open and setNewPassword return an error text, empty on success, so QCOMPARE with an empty
    // QString prints the reason when one fails.
    QCOMPARE(QString::fromStdString(properties.open(m_fx->path("wizard.vxc"), "outer password")), QString());
    QCOMPARE(QString::fromStdString(properties.setNewPassword("outer password 2")), QString());
    const auto applied = properties.apply();
    QVERIFY2(applied.ok, applied.message.c_str());
    QCOMPARE(
        m_fx->cli("mount " + m_fx->path("wizard.vxc") + " --password-stdin", "outer password\n").exitCode, 3);
    auto mounted = m_fx->cli("mount " + m_fx->path("wizard.vxc") + " --password-stdin", "outer password 2\n");
    QVERIFY2(mounted.exitCode == 0, mounted.output.c_str());
    QCOMPARE(m_fx->readText(m_fx->mountPoint('P') + "/outer"), std::string("outer"));
    QCOMPARE(m_fx->cli("unmount P").exitCode, 0);
}

QTEST_MAIN(ContainerWizardTest)
#include "ContainerWizardTest.moc"
