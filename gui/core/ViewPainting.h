#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

class QPainter;

// The look the program's own views share: their fonts, the shadowed texts and the bump edge.
namespace vx::gui {

// Makes the views' pictures (":/vaultex/images/...") available; the views call it themselves.
void initViewResources();

// "Tahoma" 20 px bold: view titles and the info tile's title (the system's sans serif when
// Tahoma is not installed).
[[nodiscard]] QFont viewTitleFont();
// "Tahoma" 16 px: the info tile's texts.
[[nodiscard]] QFont viewTextFont();

// The views' colours, taken from the palette so that they stay readable under a dark
// theme. Under Qt's light default palette (white base, blue links, black text) they are the
// views' classic colours: the tint RGB(200, 200, 255), the accent RGB(0, 0, 255), the
// heading RGB(0, 0, 200), black titles with white shadows.
struct ViewColors {
    QColor tint;    // where the gradients start: the base colour with a touch of the accent
    QColor accent;  // the info tile's texts
    QColor heading; // the titled panes' titles and the tool dialogs' title tiles
    QColor title;   // the info tile's title
    QColor shadow;  // the shadow drawn under texts
};
[[nodiscard]] ViewColors viewColors(const QPalette& palette);
// The contrast of two colours as the accessibility guidelines measure it (1 to 21).
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);

// The text in the shadow colour one pixel right of and below its place, then in its colour
// at its place.
void drawShadowedText(QPainter& painter, const QRect& rect, int flags, const QString& text,
                      const QColor& color, const QColor& shadow);

// A bump edge (raised then sunken line, two pixels) along the bottom of rect.
void drawBottomBumpEdge(QPainter& painter, const QRect& rect, const QPalette& palette);

} // namespace vx::gui
