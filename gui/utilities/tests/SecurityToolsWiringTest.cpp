/*
 * Runs six main window commands against a fake engine and checks that each is disabled on a fresh
 * frame, enabled after wireSecurityTools, and opens the expected window when run. The data
 * function supplies the command id and the window's class name, and the test body builds engine,
 * settings and frame anew for each row. The script gets its step before the command runs, so that
 * it is ready to note the window's class and reject it.
 */
#include "gui/utilities/SecurityToolsWiring.h"

#include "app/core/MainCommands.h"
#include "app/core/Settings.h"
#include "gui/core/MainFrame.h"
#include "gui/core/MountContainerDlg.h"
#include "gui/utilities/tests/ModalScript.h"
#include "libs/MountEngine/testing/FakeDesktopEngine.h"
#include "support/widgets/PageSheet.h"

#include <QtTest>

using namespace vx;
using namespace vx::gui;

namespace {

engine::IDriveControl* noEngine() {
    return nullptr;
}
const char* noDescription(std::uint32_t) {
    return "";
}
std::uint32_t noError() {
    return 0;
}
const engine::MountEngineFunctions kApi{noEngine, noDescription, noError};

} // namespace

// The main window's commands reach the security tools once they are wired.
class SecurityToolsWiringTest : public QObject {
    Q_OBJECT
private slots:
    void commandsOpenTheirWindows_data();
    void commandsOpenTheirWindows();
};

void SecurityToolsWiringTest::commandsOpenTheirWindows_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("windowClass");
    QTest::newRow("encrypt file: the file chooser first") << int(kCmdEncryptFile) << "QFileDialog";
    QTest::newRow("decrypt file") << int(kCmdDecryptFile) << "QFileDialog";
    QTest::newRow("text encrypter") << int(kCmdTextEncrypter) << "vx::gui::CTextEncoderDlg";
    QTest::newRow("password generator") << int(kCmdPasswordGenerator) << "vx::gui::CPasswordsGeneratorDlg";
    QTest::newRow("wipe manager") << int(kCmdWipeManager) << "vx::gui::CWipeManagerDlg";
    QTest::newRow("options") << int(kCmdOptions) << "vx::support::PageSheet";
}

void SecurityToolsWiringTest::commandsOpenTheirWindows() {
    QFETCH(int, command);
    QFETCH(QString, windowClass);
    testing::FakeDesktopEngine engine;
    Settings settings;
    const MountContext context{engine, kApi, settings};
    CMainFrame frame(context, nullptr);
    // Checked before the wiring, so the second isEnabled shows that wireSecurityTools made the
    // difference.
    QVERIFY(!frame.isEnabled(command));
    wireSecurityTools(frame);
    QVERIFY(frame.isEnabled(command));

    QString opened;
    ModalScript script;
    script.then([&](QWidget* window) {
        // The meta object gives the window's real class with its namespace, hence "vx::gui::..."
        // in the rows but a plain "QFileDialog".
        opened = QString::fromLatin1(window->metaObject()->className());
        // Called by name because the callback only knows the window as a QWidget.
        QMetaObject::invokeMethod(window, "reject");
    });
    frame.runCommand(command);
    QTRY_VERIFY(script.done());
    QCOMPARE(opened, windowClass);
}

QTEST_MAIN(SecurityToolsWiringTest)
#include "SecurityToolsWiringTest.moc"
