// vaultex: the desktop program. Start-up and the main window are in gui/core/widgets; here
// the windows of the program's other parts are connected to the main window's commands.
#include "gui/core/widgets/DesktopProgram.h"
#include "gui/core/widgets/MainFrame.h"
#include "gui/core/widgets/OptionsSheet.h"
#include "gui/core/widgets/OrganizeFavoritesDlg.h"
#include "gui/external/IUpdater.h"
#include "gui/external/MountEngine.h"
#include "gui/utilities/widgets/CPasswordsGeneratorDlg.h"
#include "gui/utilities/widgets/CTextEncoderDlg.h"
#include "gui/utilities/widgets/CWipeManagerDlg.h"
#include "gui/utilities/widgets/FileEncryption.h"
#include "platform/desktop/GlobalHotKeys.h"

#include <QApplication>

namespace {

using vx::gui::CMainFrame;

template <class Dialog> bool runDialog(QWidget* parent) {
    Dialog dialog(parent);
    dialog.exec();
    return false;
}

void connectWindows(CMainFrame& frame) {
    frame.setToolLauncher(vx::gui::kCmdEncryptFile, [](QWidget* parent) {
        vx::gui::encryptFileCommand(parent);
        return false;
    });
    frame.setToolLauncher(vx::gui::kCmdDecryptFile, [](QWidget* parent) {
        vx::gui::decryptFileCommand(parent);
        return false;
    });
    frame.setToolLauncher(vx::gui::kCmdTextEncrypter, runDialog<vx::gui::CTextEncoderDlg>);
    frame.setToolLauncher(vx::gui::kCmdPasswordGenerator, runDialog<vx::gui::CPasswordsGeneratorDlg>);
    frame.setToolLauncher(vx::gui::kCmdWipeManager, runDialog<vx::gui::CWipeManagerDlg>);
    frame.setOptionsLauncher([](QWidget* parent, vx::gui::Settings& settings) {
        vx::gui::OptionsEnvironment environment;
        const vx::platform::GlobalHotKeys keys;
        environment.hotKeysAvailable = keys.isAvailable();
        environment.hotKeysUnavailableReason = keys.unavailableReason();
        environment.chooseContainer = [](QWidget* owner) { return vx::gui::chooseContainerFile(owner); };
        return vx::gui::showOptions(parent, settings, environment);
    });
    frame.setUpdater(vx::update::GetUpdater());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vaultex"));
    QApplication::setOrganizationName(QStringLiteral("Norvane"));
    QApplication::setDesktopFileName(QStringLiteral("vaultex"));
    return vx::gui::runDesktopProgram(QApplication::arguments().mid(1), vx::engine::mountEngineFunctions(),
                                      connectWindows);
}
