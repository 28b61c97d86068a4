#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

namespace vx::gui {

// A pane with an optional title bar (the main window's list panes have one 30 pixels high,
// the info pane none) that hosts one child filling the rest. Signals of the child reach the
// main window directly, so nothing needs to be passed on.
class CWindowHolderView : public QWidget {
    Q_OBJECT
public:
    // title: the English text; it is translated when painted.
    explicit CWindowHolderView(const QString& title = {}, int titleBarHeight = 0, QWidget* parent = nullptr);

    // Makes child visible inside the pane and lays it out.
    void hold(QWidget* child);
    [[nodiscard]] QWidget* child() const { return m_child; }

    void setTitle(const QString& title);
    [[nodiscard]] QString title() const { return m_title; }
    void setTitleBarHeight(int height);
    [[nodiscard]] int titleBarHeight() const { return m_titleBarHeight; }

    // The child's minimum with the title bar above it: a splitter never makes the pane
    // narrower than what the child needs.
    [[nodiscard]] QSize minimumSizeHint() const override;

signals:
    // After every layout of the child: the main window re-reads the splitter's first column
    // and recomputes its list columns when the width changed.
    void childLaidOut();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layOutChild();

    QString m_title;
    int m_titleBarHeight = 0;
    QPointer<QWidget> m_child;
};

} // namespace vx::gui
