#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace vx::gui {

// The banner across the top of a tool dialog.
void styleTitleTile(QLabel* tile);

// Selects all of `box`, scrolls to it and copies it to the clipboard.
void copyAll(QPlainTextEdit* box);

// A resizable tool dialog: not smaller than its size when first shown, and moved by
// dragging anywhere on its empty area.
class ToolDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_sized = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace vx::gui
