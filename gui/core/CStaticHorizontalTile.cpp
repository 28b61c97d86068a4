/*
 * Paints a strip in three layers: a background, one picture repeated along the bottom, and an
 * optional edge below it. The setters store their value and request a repaint; a new picture also
 * notifies the layout, because its height sets the size hint.
 */
#include "gui/core/CStaticHorizontalTile.h"

#include "gui/core/ViewPainting.h"

#include <QPainter>

namespace vx::gui {

CStaticHorizontalTile::CStaticHorizontalTile(QWidget* parent) : QWidget(parent) {
    initViewResources();
    setBitmap(QString::fromLatin1(kDefaultBitmap));
}

bool CStaticHorizontalTile::setBitmap(const QString& path) {
    QPixmap pixmap(path);
    if (pixmap.isNull()) {
        // A picture that cannot be loaded leaves the current one in place.
        return false;
    }
    setBitmap(pixmap);
    return true;
}

void CStaticHorizontalTile::setBitmap(const QPixmap& pixmap) {
    m_bitmap = pixmap;
    updateGeometry();
    update();
}

void CStaticHorizontalTile::setBackgroundColor(const QColor& colour) {
    m_background = colour;
    update();
}

void CStaticHorizontalTile::setBumpEdge(bool on) {
    m_bumpEdge = on;
    update();
}

QSize CStaticHorizontalTile::sizeHint() const {
    // The 2 pixels are for the edge; paintEvent() raises the picture by the same amount.
    return {200, m_bitmap.height() + (m_bumpEdge ? 2 : 0)};
}

void CStaticHorizontalTile::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), m_background.isValid() ? m_background : palette().color(QPalette::Button));
    // A null pixmap has width 0, and the loop below would never advance.
    if (!m_bitmap.isNull()) {
        // From the left; the last copy is cut at the right edge by the widget's clip.
        const int top = height() - m_bitmap.height() - (m_bumpEdge ? 2 : 0);
        for (int x = 0; x < width(); x += m_bitmap.width()) {
            painter.drawPixmap(x, top, m_bitmap);
        }
    }
    if (m_bumpEdge) {
        drawBottomBumpEdge(painter, rect(), palette());
    }
}

} // namespace vx::gui
