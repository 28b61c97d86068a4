/*
 * Hosts one child widget below a painted title bar and keeps it filling the rest of the pane.
 * There is no QLayout: hold(), a new bar height and each resize go through layOutChild(), which
 * sets the geometry by hand and then emits childLaidOut().
 */
#include "gui/core/CWindowHolderView.h"

#include "gui/core/ViewPainting.h"
#include "support/widgets/Tr.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

namespace vx::gui {

// A negative height counts as 0, which paintEvent() takes as no title bar.
CWindowHolderView::CWindowHolderView(const QString& title, int titleBarHeight, QWidget* parent)
    : QWidget(parent), m_title(title), m_titleBarHeight(std::max(0, titleBarHeight)) {}

void CWindowHolderView::hold(QWidget* child) {
    m_child = child;
    if (child == nullptr) {
        return;
    }
    child->setParent(this);
    // Needed because setParent() hides the widget.
    child->show();
    layOutChild();
}

void CWindowHolderView::setTitle(const QString& title) {
    m_title = title;
    update(0, 0, width(), m_titleBarHeight);
}

void CWindowHolderView::setTitleBarHeight(int height) {
    m_titleBarHeight = std::max(0, height);
    layOutChild();
    update();
}

void CWindowHolderView::layOutChild() {
    if (m_child != nullptr) {
        // In a pane lower than its title bar the child gets height 0, not a negative one.
        m_child->setGeometry(0, m_titleBarHeight, width(), std::max(0, height() - m_titleBarHeight));
    }
    emit childLaidOut();
}

QSize CWindowHolderView::minimumSizeHint() const {
    const QWidget* held = m_child.data();
    if (held == nullptr) {
        return {0, m_titleBarHeight};
    }
    // A widget without a minimum hint reports (-1, -1); raising it to 0 keeps the sum right, so
    // under a bar of 30 the result is {0, 30}.
    const QSize child = held->minimumSizeHint().expandedTo({0, 0});
    return {child.width(), child.height() + m_titleBarHeight};
}

bool CWindowHolderView::event(QEvent* event) {
    // Qt posts this to the parent when a child calls updateGeometry() and the parent has no
    // layout.
    if (event->type() == QEvent::LayoutRequest) {
        // The child's needs changed: pass it on to whoever lays out this pane.
        updateGeometry();
    }
    return QWidget::event(event);
}

void CWindowHolderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutChild();
}

void CWindowHolderView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        update(0, 0, width(), m_titleBarHeight);
    }
    QWidget::changeEvent(event);
}

void CWindowHolderView::paintEvent(QPaintEvent* /*event*/) {
    if (m_titleBarHeight == 0) {
        return;
    }
    QPainter painter(this);
    const QRect bar(0, 0, width(), m_titleBarHeight);
    const ViewColors colors = viewColors(palette());
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, colors.tint);
    gradient.setColorAt(1, palette().color(QPalette::Base));
    painter.fillRect(bar, gradient);
    painter.setFont(viewTitleFont());
    // The text area ends 2 pixels early to stay clear of the edge at the bottom.
    const QRect textRect = bar.adjusted(10, 0, 0, -2);
    const QString text = vx::tr(m_title);
    // The shadow first, then the heading one pixel up and to the left of it.
    painter.setPen(colors.shadow);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.setPen(colors.heading);
    painter.drawText(textRect.translated(-1, -1), Qt::AlignLeft | Qt::AlignVCenter, text);
    // Drawn last so that the gradient does not cover it.
    drawBottomBumpEdge(painter, bar, palette());
}

} // namespace vx::gui
