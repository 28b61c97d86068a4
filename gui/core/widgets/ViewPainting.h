#pragma once

#include <QColor>
#include <QFont>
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

// The text in white one pixel right of and below its place, then in its colour at its place.
void drawShadowedText(QPainter& painter, const QRect& rect, int flags, const QString& text,
                      const QColor& color);

// A bump edge (raised then sunken line, two pixels) along the bottom of rect.
void drawBottomBumpEdge(QPainter& painter, const QRect& rect, const QPalette& palette);

} // namespace vx::gui
