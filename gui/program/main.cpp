// vaultex: the desktop program. Start-up and the main window are in gui/core/widgets; here
// the windows of the program's other parts are connected to the main window's commands.
#include "gui/core/MainCommands.h"
#include "gui/core/Settings.h"
#include "gui/core/widgets/DesktopProgram.h"
#include "gui/core/widgets/MainFrame.h"
#include "gui/external/IUpdater.h"
#include "gui/external/MountEngine.h"
#include "gui/tools/widgets/CContainerPropertiesDlg.h"
#include "gui/tools/widgets/HeaderBackupWizard.h"
#include "gui/utilities/widgets/SecurityToolsWiring.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vaultex"));
    QApplication::setOrganizationName(QStringLiteral("Norvane"));
    QApplication::setDesktopFileName(QStringLiteral("vaultex"));
    const auto wire = [](vx::gui::CMainFrame& frame) {
        vx::gui::wireSecurityTools(frame);
        frame.setToolLauncher(vx::gui::kCmdBackupHeader, &vx::tools::runHeaderBackupWizard);
        frame.setToolLauncher(vx::gui::kCmdRestoreHeader, &vx::tools::runHeaderRestoreWizard);
        frame.setEditLauncher([&frame](QWidget* parent, const QString& path) {
            return vx::tools::editContainer(parent, path, *vx::engine::getToralDriveControl(),
                                            frame.settings().allowSecretKeyFiles);
        });
        frame.setUpdater(vx::update::GetUpdater());
    };
    return vx::gui::runDesktopProgram(QApplication::arguments().mid(1), vx::engine::mountEngineFunctions(), wire);
}
