// vaultex: the desktop program. Start-up and the main window are in gui/core/widgets; here
// the windows of the program's other parts are connected to the main window's commands.
#include "gui/core/widgets/DesktopProgram.h"
#include "gui/core/widgets/MainFrame.h"
#include "gui/external/IUpdater.h"
#include "gui/external/MountEngine.h"
#include "gui/utilities/widgets/SecurityToolsWiring.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vaultex"));
    QApplication::setOrganizationName(QStringLiteral("Norvane"));
    QApplication::setDesktopFileName(QStringLiteral("vaultex"));
    return vx::gui::runDesktopProgram(QApplication::arguments().mid(1), vx::engine::mountEngineFunctions(),
                                      [](vx::gui::CMainFrame& frame) {
                                          vx::gui::wireSecurityTools(frame);
                                          frame.setUpdater(vx::update::GetUpdater());
                                      });
}
