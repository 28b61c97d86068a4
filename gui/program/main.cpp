// vaultex: the desktop program.
#include "gui/core/widgets/DesktopProgram.h"
#include "gui/external/MountEngine.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vaultex"));
    QApplication::setOrganizationName(QStringLiteral("Norvane"));
    QApplication::setDesktopFileName(QStringLiteral("vaultex"));
    return vx::gui::runDesktopProgram(QApplication::arguments().mid(1), vx::engine::mountEngineFunctions());
}
