#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

namespace vx::gui {

// A banner strip: a background colour (the button face unless set) with a picture tiled
// along its bottom edge from left to right, and a bump edge at the bottom.
class CStaticHorizontalTile : public QWidget {
    Q_OBJECT
public:
    // The program's own strip.
    static constexpr const char* kDefaultBitmap = ":/vaultex/images/banner-strip.xpm";

    explicit CStaticHorizontalTile(QWidget* parent = nullptr);

    bool setBitmap(const QString& path);
    void setBitmap(const QPixmap& pixmap);
    void setBackgroundColor(const QColor& colour);
    void setBumpEdge(bool on);
    [[nodiscard]] bool bumpEdge() const { return m_bumpEdge; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_bitmap;
    QColor m_background; // invalid: the palette's button face
    bool m_bumpEdge = true;
};

} // namespace vx::gui
