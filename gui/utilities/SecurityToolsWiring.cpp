/*
 * Hands the main window one launcher per tool command and a separate one for the options. The
 * launchers capture nothing and build their dialogs only when called, under the parent they are
 * given, so no dialog is kept between two uses. The tool launchers return false, while the options
 * launcher passes on what showOptions returns.
 */
#include "gui/utilities/SecurityToolsWiring.h"

#include "app/core/MainCommands.h"
#include "gui/core/MainFrame.h"
#include "gui/core/OptionsSheet.h"
#include "gui/core/OrganizeFavoritesDlg.h"
#include "gui/utilities/CPasswordsGeneratorDlg.h"
#include "gui/utilities/CTextEncoderDlg.h"
#include "gui/utilities/CWipeManagerDlg.h"
#include "gui/utilities/FileEncryption.h"
#include "platform/desktop/GlobalHotKeys.h"
#include "platform/desktop/UserIdleTime.h"

namespace vx::gui {

void wireSecurityTools(CMainFrame& frame) {
    // The tools change nothing the main window lists, so none asks for a refresh.
    frame.setToolLauncher(kCmdEncryptFile, [](QWidget* parent) {
        encryptFileCommand(parent);
        return false;
    });
    frame.setToolLauncher(kCmdDecryptFile, [](QWidget* parent) {
        decryptFileCommand(parent);
        return false;
    });
    frame.setToolLauncher(kCmdTextEncrypter, [](QWidget* parent) {
        // The call to exec() blocks until the dialog closes, so a local object is enough and is
        // gone when the launcher returns.
        CTextEncoderDlg dialog(parent);
        dialog.exec();
        return false;
    });
    frame.setToolLauncher(kCmdPasswordGenerator, [](QWidget* parent) {
        CPasswordsGeneratorDlg dialog(parent);
        dialog.exec();
        return false;
    });
    frame.setToolLauncher(kCmdWipeManager, [](QWidget* parent) {
        CWipeManagerDlg dialog(parent);
        dialog.exec();
        return false;
    });
    frame.setOptionsLauncher([](QWidget* parent, Settings& settings) {
        OptionsEnvironment environment;
        // Asked afresh each time: the session (X11 or Wayland) decides, not a setting.
        const platform::GlobalHotKeys probe;
        environment.hotKeysAvailable = probe.isAvailable();
        environment.hotKeysUnavailableReason = probe.unavailableReason();
        const platform::UserIdleTime idle;
        // Two sources are told apart and everything else counts as None, so a new IdleSource value
        // would be reported as no measure until it is added here.
        environment.idleMeasure = idle.source() == platform::IdleSource::X11ScreenSaver
                                      ? OptionsEnvironment::IdleMeasure::Exact
                                  : idle.source() == platform::IdleSource::LogindIdleHint
                                      ? OptionsEnvironment::IdleMeasure::LogindHint
                                      : OptionsEnvironment::IdleMeasure::None;
        environment.chooseContainer = [](QWidget* owner) { return chooseContainerFile(owner); };
        return showOptions(parent, settings, environment);
    });
}

} // namespace vx::gui
