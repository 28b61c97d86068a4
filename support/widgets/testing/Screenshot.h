#pragma once

#include <QString>

class QWidget;

namespace vx::testing {

// Saves widget as <VX_SCREENSHOT_DIR>/<name>.png (the folder is made when missing) and
// returns the file's path; empty when VX_SCREENSHOT_DIR is not set or the file cannot be
// written. A widget that is not shown yet is laid out and painted off screen first.
QString saveScreenshot(QWidget* widget, const QString& name);
// Shows the widget, waits until the window system has drawn it, and saves it as above.
QString showAndSaveScreenshot(QWidget* widget, const QString& name);

} // namespace vx::testing
