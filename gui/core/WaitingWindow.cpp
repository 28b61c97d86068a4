/*
 * Shows a frameless "please wait" window whose bar is moved by its own repaints. A timer asks for
 * a repaint every frame, and painting advances the bar one step. There are two ways to use it:
 * showWaiting and closeWaiting share a single window through a guarded static pointer, while
 * waitingWindow returns callbacks that create and delete a separate one.
 */
#include "gui/core/WaitingWindow.h"

#include "gui/core/MessageBox.h"
#include "support/widgets/GuiThread.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <memory>

namespace vx::gui {

namespace {

constexpr int kStripHeight = 5;
constexpr int kFrameMs = 10;
constexpr int kReplacePauseMs = 1000;
const QColor kBackground(200, 200, 255);
const QColor kTextColour(0, 0, 100);

QPointer<WaitingWindow>& shownWindow() {
    static QPointer<WaitingWindow> window;
    return window;
}

} // namespace

WaitingWindow::WaitingWindow(QString text, QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_text(std::move(text)), m_timer(new QTimer(this)) {
    setObjectName(QStringLiteral("waitingWindow"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    QFont font = this->font();
    font.setPixelSize(16);
    setFont(font);
    const QFontMetrics metrics(font);
    // At least 320 pixels wide: a text of 200 gives 260 and is widened to 320, one of 300 gives
    // 360.
    const int width = std::max(320, metrics.horizontalAdvance(m_text) + 60);
    setFixedSize(width, metrics.height() * 3 + kStripHeight);
    m_timer->setInterval(kFrameMs);
    connect(m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void WaitingWindow::showEvent(QShowEvent* event) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred on the primary screen, whatever screen the owner is on.
        move(screen->geometry().center() - rect().center());
    }
    m_timer->start();
    QWidget::showEvent(event);
}

void WaitingWindow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect text(0, 0, width(), height() - kStripHeight);
    painter.fillRect(text, kBackground);
    painter.setPen(Qt::white);
    painter.drawText(text, Qt::AlignCenter, m_text);
    painter.setPen(kTextColour);
    // The dark text goes over the white one, a pixel right and down, which leaves a light edge at
    // its upper left.
    painter.drawText(text.translated(1, 1), Qt::AlignCenter, m_text);

    m_bar.advance();
    const QRect strip(0, height() - kStripHeight, width(), kStripHeight);
    painter.fillRect(strip, Qt::white);
    // The bar's ends are percentages of the width: at 320 pixels, 25 becomes 80.
    const int left = width() * m_bar.start / 100;
    const int right = width() * m_bar.end / 100;
    if (right > left) {
        // The blue end leads.
        QLinearGradient gradient(left, 0, right, 0);
        gradient.setColorAt(m_bar.step > 0 ? 1 : 0, QColor(0, 0, 255));
        gradient.setColorAt(m_bar.step > 0 ? 0 : 1, Qt::white);
        painter.fillRect(QRect(left, strip.top(), right - left, kStripHeight), gradient);
    }
}

void showWaiting(const QString& text) {
    if (shownWindow() != nullptr) {
        // The old window goes first; the local event loop then keeps the program painting for the
        // pause but holds back keys and mouse.
        closeWaiting();
        QEventLoop pause;
        QTimer::singleShot(kReplacePauseMs, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
    }
    auto* window = new WaitingWindow(text, mainWindow());
    window->setAttribute(Qt::WA_DeleteOnClose);
    shownWindow() = window;
    window->show();
}

void closeWaiting() {
    if (WaitingWindow* window = shownWindow()) {
        // Cleared before closing, because deletion on close is deferred and the guard would still
        // point to the old window until then.
        shownWindow() = nullptr;
        window->close();
    }
    if (QWidget* main = mainWindow(); main != nullptr && main->isVisible()) {
        main->raise();
        main->activateWindow();
    }
}

WaitingWindow* currentWaitingWindow() {
    return shownWindow();
}

WorkWindow waitingWindow(QWidget* parent, const QString& text) {
    // Guarded: the window goes with its owner, should the owner go first.
    auto window = std::make_shared<QPointer<WaitingWindow>>();
    QPointer<QWidget> owner(parent);
    return WorkWindow{[window, owner, text] {
                          auto* shown = new WaitingWindow(text, owner.data());
                          shown->setWindowModality(Qt::ApplicationModal);
                          shown->show();
                          *window = shown;
                      },
                      [window] { delete window->data(); }, true};
}

} // namespace vx::gui
