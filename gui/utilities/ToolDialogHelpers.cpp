/*
 * Gives the tool dialogs a common look and window behaviour. A left press on a dialog starts a
 * move by the window system where that works; otherwise press, move and release track the drag
 * through a stored offset.
 */
#include "gui/utilities/ToolDialogHelpers.h"

#include "gui/core/ViewPainting.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QWindow>

namespace vx::gui {

void styleTitleTile(QLabel* tile) {
    tile->setMinimumHeight(40);
    QFont font = tile->font();
    font.setBold(true);
    // Scales the label's present font, 10 pt to 13 pt for example, so a second call on the same
    // label would enlarge it again.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    tile->setFont(font);
    tile->setContentsMargins(10, 4, 10, 4);
    // The views' colours of the palette in use: readable under a dark theme as well.
    const ViewColors colors = viewColors(tile->palette());
    tile->setStyleSheet(QStringLiteral("QLabel { color: %1; border-bottom: 1px solid %2;"
                                       " background: qlineargradient(x1:0, y1:0, x2:1, y2:0,"
                                       " stop:0 %3, stop:1 palette(window)); }")
                            .arg(colors.heading.name(), colors.accent.name(), colors.tint.name()));
}

void copyAll(QPlainTextEdit* box) {
    box->selectAll();
    box->ensureCursorVisible();
    QApplication::clipboard()->setText(box->toPlainText());
}

void ToolDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Later shows must not raise the minimum to a size the user has since enlarged the dialog to.
    if (!m_sized) {
        m_sized = true;
        setMinimumSize(size());
    }
}

void ToolDialog::mousePressEvent(QMouseEvent* event) {
    // Only presses that reach the dialog itself land on its empty area: child controls take
    // their own.
    if (event->button() == Qt::LeftButton) {
        // When the window system takes the move, m_dragging stays false and mouseMoveEvent does
        // not shift the window as well.
        if (QWindow* handle = windowHandle(); handle != nullptr && handle->startSystemMove()) {
            event->accept();
            return;
        }
        m_dragging = true;
        // With the pointer at (500, 300) and the frame at (400, 250) the offset is (100, 50);
        // moving to (520, 310) then puts the frame at (420, 260).
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void ToolDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void ToolDialog::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

} // namespace vx::gui
