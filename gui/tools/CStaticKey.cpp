/*
 * Turns mouse input over the widget into key bytes and draws the progress. Moves and clicks are
 * fed to ManualKey by position; a click that yields a byte adds a dot, requests a repaint and
 * emits byteCompleted. Painting rebuilds the whole picture from m_dots and the key's state.
 */
#include "gui/tools/CStaticKey.h"

#include "support/widgets/Tr.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace vx::tools {

CStaticKey::CStaticKey(QWidget* parent) : QWidget(parent), m_key(std::make_unique<ManualKey>()) {
    // Without tracking, Qt delivers move events only while a button is held, and plain movement
    // would not reach the key.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
}

void CStaticKey::setRandom(crypto::IRandom& random) {
    // The new ManualKey replaces the old one together with whatever it had gathered.
    m_key = std::make_unique<ManualKey>(random);
}

void CStaticKey::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    m_key->move(at.x(), at.y());
}

void CStaticKey::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton) {
        return;
    }
    const QPoint at = event->position().toPoint();
    const int value = m_key->click(at.x(), at.y());
    // A negative value means that the click gave no byte, so there is no dot and no signal.
    if (value < 0) {
        return;
    }
    // Or-ing with 0xA0 keeps each channel at 160 or more, so the dots are pale. The byte 0x12
    // gives red 0xB2, green 0xED and blue 0xE1.
    m_dots.push_back({at, QColor(value | 0xA0, (value ^ 0xFF) | 0xA0, (value ^ 0x53) | 0xA0)});
    update();
    emit byteCompleted(m_key->count(), value);
}

void CStaticKey::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    QLinearGradient gradient(rect().topLeft(), rect().topRight());
    gradient.setColorAt(0, QColor(0xB0, 0xB0, 0xFF));
    gradient.setColorAt(1, QColor(0xB0, 0xFF, 0xB0));
    painter.fillRect(rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Dot& dot : m_dots) {
        painter.setPen(dot.colour.darker(140));
        painter.setBrush(dot.colour);
        painter.drawEllipse(QRect(dot.at - QPoint(2, 2), dot.at + QPoint(2, 2)));
    }
    if (m_key->complete()) {
        QFont font = this->font();
        const QString text = vx::tr("Key was successfuly generated. Press OK button");
        // 18 pixels high, smaller where the (translated) text would not fit the area.
        int pixels = 18;
        // Tries 18 down to 10 pixels; if none fits, the font stays at 10. The 28 covers the box's
        // padding of 10 pixels on either side and 8 to spare, so a width of 300 takes text up to
        // 272 pixels wide.
        for (; pixels > 9; --pixels) {
            font.setPixelSize(pixels);
            if (QFontMetrics(font).horizontalAdvance(text) + 28 <= width()) {
                break;
            }
        }
        painter.setFont(font);
        const QFontMetrics metrics(font);
        QRect box = metrics.boundingRect(text).adjusted(-10, -6, 10, 6);
        box.moveCenter(rect().center());
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.setBrush(palette().button());
        painter.drawRect(box);
        painter.drawText(box, Qt::AlignCenter, text);
    }
}

} // namespace vx::tools
