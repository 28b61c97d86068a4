/*
 * Fonts, shadowed text, edge and resource set-up shared by the painted views.
 */
#include "gui/core/widgets/ViewPainting.h"

#include <QPainter>
#include <QPalette>

// Resources of a static library must be registered by hand, outside any namespace.
static void registerViewResources() {
    Q_INIT_RESOURCE(views);
}

namespace vx::gui {
namespace {

QFont tahoma(int pixels, bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

// The static local makes the registration run once, however often this is called. Call it before
// loading a picture from the resources.
void initViewResources() {
    static const bool done = [] {
        registerViewResources();
        return true;
    }();
    (void)done;
}

QFont viewTitleFont() {
    return tahoma(20, true);
}

QFont viewTextFont() {
    return tahoma(16, false);
}

void drawShadowedText(QPainter& painter, const QRect& rect, int flags, const QString& text,
                      const QColor& color) {
    // The white copy goes first, one pixel down and right, so that the coloured text lies on top.
    painter.setPen(Qt::white);
    painter.drawText(rect.translated(1, 1), flags, text);
    painter.setPen(color);
    painter.drawText(rect, flags, text);
}

// Uses the last two pixel rows: in a rect from 0 with height 40, light is row 38 and dark row 39.
void drawBottomBumpEdge(QPainter& painter, const QRect& rect, const QPalette& palette) {
    const int y = rect.bottom();
    painter.setPen(palette.color(QPalette::Light));
    painter.drawLine(rect.left(), y - 1, rect.right(), y - 1);
    painter.setPen(palette.color(QPalette::Dark));
    painter.drawLine(rect.left(), y, rect.right(), y);
}

} // namespace vx::gui
