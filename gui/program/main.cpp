// vaultex: the desktop program.
#include "gui/core/MainCommands.h"
#include "gui/core/Settings.h"
#include "gui/core/widgets/DesktopProgram.h"
#include "gui/core/widgets/MainFrame.h"
#include "gui/external/MountEngine.h"
#include "gui/tools/widgets/CContainerPropertiesDlg.h"
#include "gui/tools/widgets/CreationWizard.h"
#include "gui/tools/widgets/HeaderBackupWizard.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vaultex"));
    QApplication::setOrganizationName(QStringLiteral("Norvane"));
    QApplication::setDesktopFileName(QStringLiteral("vaultex"));
    const auto wire = [](vx::gui::CMainFrame& frame) {
        frame.setToolLauncher(vx::gui::kCmdBackupHeader, &vx::tools::runHeaderBackupWizard);
        frame.setToolLauncher(vx::gui::kCmdRestoreHeader, &vx::tools::runHeaderRestoreWizard);
        frame.setToolLauncher(vx::gui::kCmdCreateContainer, [&frame](QWidget* parent) {
            const auto& api = vx::engine::mountEngineFunctions();
            return vx::tools::runCreationWizard(
                parent, *api.getToralDriveControl(), frame.settings(), nullptr,
                [&api] { return std::string(api.getErrorDescription(api.getLastError())); });
        });
        frame.setEditLauncher([&frame](QWidget* parent, const QString& path) {
            return vx::tools::editContainer(parent, path, *vx::engine::getToralDriveControl(),
                                            frame.settings().allowSecretKeyFiles);
        });
    };
    return vx::gui::runDesktopProgram(QApplication::arguments().mid(1), vx::engine::mountEngineFunctions(),
                                      wire);
}
