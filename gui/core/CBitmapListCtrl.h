#pragma once

#include <QPixmap>
#include <QTreeWidget>

namespace vx::gui {

// A report list (columns, full-row selection) whose empty space and rows show a tiled
// picture below the header. Qt tiles a texture brush itself and paints the viewport through
// its backing store in one step, so no palette or off-screen bitmap is needed.
class CBitmapListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    // The program's own background picture.
    static constexpr const char* kDefaultBackground = ":/vaultex/images/list-background.xpm";

    explicit CBitmapListCtrl(QWidget* parent = nullptr);

    // Takes a picture from a file or resource path; false (background unchanged) when it
    // cannot be read.
    bool setBackground(const QString& path);
    void setBackground(const QPixmap& pixmap);
    [[nodiscard]] QPixmap background() const { return m_background; }

private:
    QPixmap m_background;
};

} // namespace vx::gui
