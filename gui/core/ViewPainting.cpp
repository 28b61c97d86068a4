#include "gui/core/ViewPainting.h"

#include <QPainter>
#include <QPalette>
#include <cmath>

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

namespace {

// `share` of `b` over `a`.
QColor mix(const QColor& a, const QColor& b, double share) {
    const auto channel = [share](int x, int y) { return qRound(x + (y - x) * share); };
    return {channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue())};
}

// The relative luminance of a colour (sRGB), 0 for black to 1 for white.
double luminance(const QColor& colour) {
    const auto linear = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

} // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

namespace {

bool isDark(const QColor& colour) {
    return luminance(colour) < 0.18;
}

} // namespace

ViewColors viewColors(const QPalette& palette) {
    // 55 of 255 is the accent's share in RGB(200, 200, 255) over white.
    constexpr double kTintShare = 55.0 / 255.0;
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::WindowText);
    QColor accent = palette.color(QPalette::Link);
    if (contrastRatio(accent, base) < 3.0) {
        // A link colour about as dark (or as light) as the base would vanish on it.
        accent = isDark(base) ? mix(accent, Qt::white, 0.6) : mix(accent, Qt::black, 0.6);
    }
    ViewColors colors;
    colors.tint = mix(base, accent, kTintShare);
    colors.accent = accent;
    colors.heading = mix(accent, text, kTintShare);
    colors.title = text;
    colors.shadow = base;
    return colors;
}

void drawShadowedText(QPainter& painter, const QRect& rect, int flags, const QString& text,
                      const QColor& color, const QColor& shadow) {
    painter.setPen(shadow);
    painter.drawText(rect.translated(1, 1), flags, text);
    painter.setPen(color);
    painter.drawText(rect, flags, text);
}

void drawBottomBumpEdge(QPainter& painter, const QRect& rect, const QPalette& palette) {
    const int y = rect.bottom();
    painter.setPen(palette.color(QPalette::Light));
    painter.drawLine(rect.left(), y - 1, rect.right(), y - 1);
    painter.setPen(palette.color(QPalette::Dark));
    painter.drawLine(rect.left(), y, rect.right(), y);
}

} // namespace vx::gui
