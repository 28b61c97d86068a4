/*
 * Renders a widget into a PNG by having it paint itself with grab(), so a picture can be taken of
 * a widget that was never shown.
 */
#include "support/widgets/testing/Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <QtCore/qtestsupport_core.h>
#include <QtWidgets/qtestsupport_widgets.h>

namespace vx::testing {

QString saveScreenshot(QWidget* widget, const QString& name) {
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (widget == nullptr || folder.isEmpty() || !QDir().mkpath(folder)) {
        return {};
    }
    if (!widget->isVisible()) {
        // Polishing applies the style and font first, so that adjustSize() works from the final
        // size hints.
        widget->ensurePolished();
        widget->adjustSize();
    }
    QApplication::processEvents();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return widget->grab().save(path, "PNG") ? path : QString();
}

QString showAndSaveScreenshot(QWidget* widget, const QString& name) {
    widget->show();
    (void)QTest::qWaitForWindowExposed(widget);
    // A timed-out wait is ignored and the picture still taken.
    QTest::qWait(20);
    return saveScreenshot(widget, name);
}

} // namespace vx::testing
