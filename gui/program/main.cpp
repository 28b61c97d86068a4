// vaultex: the desktop program. Start-up and the main window are in gui/core/widgets; here
// the windows of the program's other parts are connected to the main window's commands.
#include "app/core/MainCommands.h"
#include "app/core/Settings.h"
#include "app/external/IUpdater.h"
#include "app/external/MountEngine.h"
#include "gui/core/CSelectDriveDlg.h"
#include "gui/core/DesktopProgram.h"
#include "gui/core/MainFrame.h"
#include "gui/tools/CContainerPropertiesDlg.h"
#include "gui/tools/CreationWizard.h"
#include "gui/tools/HeaderBackupWizard.h"
#include "gui/utilities/SecurityToolsWiring.h"

#include <QApplication>

namespace {

// A null flashDrive starts the ordinary wizard. The last argument is called later by the wizard's
// run, so it reads the engine's last error at the moment a text is needed, not the one standing
// now.
bool runCreation(vx::gui::CMainFrame& frame, QWidget* parent, const vx::tools::FlashDrive* flashDrive) {
    const auto& api = vx::engine::mountEngineFunctions();
    return vx::tools::runCreationWizard(
        parent, *api.getToralDriveControl(), frame.settings(), flashDrive,
        [&api] { return std::string(api.getErrorDescription(api.getLastError())); });
}

// "Create flash drive container...": the removable drive first, then the wizard for it.
bool runFlashCreation(vx::gui::CMainFrame& frame, QWidget* parent) {
    vx::gui::CSelectDriveDlg drives(parent);
    drives.setTitle(QStringLiteral(QT_TRANSLATE_NOOP("vx", "Select destination disk")));
    drives.setDriveType(vx::platform::DriveType::Removable);
    // Accepting without a chosen drive counts as cancelling, which also keeps the dereferences of
    // selectedDrive() below valid.
    if (drives.exec() != QDialog::Accepted || !drives.selectedDrive()) {
        return false;
    }
    // A local is enough here: the wizard makes its own FlashDrive from the one pointed to, and
    // runCreation returns after the wizard has closed.
    const vx::tools::FlashDrive flashDrive{drives.selectedDrive()->mountPoint,
                                           drives.selectedDrive()->freeBytes};
    return runCreation(frame, parent, &flashDrive);
}

} // namespace

int main(int argc, char** argv) {
    // The application object has to exist before the first widget and before arguments() is read
    // at the end of main.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vaultex"));
    QApplication::setOrganizationName(QStringLiteral("Norvane"));
    QApplication::setDesktopFileName(QStringLiteral("vaultex"));
    // The launchers that capture the frame do so by reference and are handed to that same frame,
    // so they must not be called after it is gone.
    const auto wire = [](vx::gui::CMainFrame& frame) {
        vx::gui::wireSecurityTools(frame);
        frame.setToolLauncher(vx::gui::kCmdBackupHeader, &vx::tools::runHeaderBackupWizard);
        frame.setToolLauncher(vx::gui::kCmdRestoreHeader, &vx::tools::runHeaderRestoreWizard);
        frame.setToolLauncher(vx::gui::kCmdCreateContainer,
                              [&frame](QWidget* parent) { return runCreation(frame, parent, nullptr); });
        frame.setToolLauncher(vx::gui::kCmdCreateFlashContainer,
                              [&frame](QWidget* parent) { return runFlashCreation(frame, parent); });
        // allowSecretKeyFiles is read when the command runs, so a setting changed during the
        // session applies to the next edit.
        frame.setEditLauncher([&frame](QWidget* parent, const QString& path) {
            return vx::tools::editContainer(parent, path, *vx::engine::getToralDriveControl(),
                                            frame.settings().allowSecretKeyFiles);
        });
        // Receives the password the mount flow already has, so finishInterruptedChange asks for
        // none.
        frame.setChangeFinisher([](QWidget* parent, const std::string& path, std::string_view password) {
            return vx::tools::finishInterruptedChange(parent, path, password,
                                                      *vx::engine::getToralDriveControl());
        });
        frame.setUpdater(vx::update::GetUpdater());
    };
    // mid(1) drops the program's own name and leaves the arguments proper.
    return vx::gui::runDesktopProgram(QApplication::arguments().mid(1), vx::engine::mountEngineFunctions(),
                                      wire);
}
