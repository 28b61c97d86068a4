/*
 * Shows the start-up picture in a window that may outlive the object that opened it. show() builds
 * the window on the first call and paints it at once; finish() closes it now or after a pause. The
 * window deletes itself on closing, which clears the tracked pointer, so a later show() builds a
 * new one.
 */
#include "libs/ToralUtilities/Splash.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace ToralUtilities {

bool Splash::loadPicture(const QString& path) {
    // Loaded into a local first, so a file that fails leaves the earlier picture in place.
    QPixmap picture;
    if (!picture.load(path)) {
        return false;
    }
    m_picture = picture;
    return true;
}

QPixmap Splash::defaultPicture() {
    QPixmap picture(420, 220);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, picture.height());
    gradient.setColorAt(0, QColor(200, 200, 255));
    gradient.setColorAt(1, Qt::white);
    painter.fillRect(picture.rect(), gradient);
    QFont font = painter.font();
    font.setPointSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The white copy, one pixel down and right, goes first so the dark text lies over it.
    painter.drawText(picture.rect().translated(1, 1), Qt::AlignCenter, QStringLiteral("Vaultex"));
    painter.setPen(QColor(0, 0, 100));
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Vaultex"));
    return picture;
}

void Splash::show(int /*mode*/) {
    if (m_window == nullptr) {
        m_window =
            new QSplashScreen(m_picture.isNull() ? defaultPicture() : m_picture, Qt::WindowStaysOnTopHint);
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        m_window->setObjectName(QStringLiteral("splash"));
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        m_window->move(screen->geometry().center() - m_window->rect().center());
    }
    m_window->show();
    m_window->raise();
    // Painted now, so the picture is there even if the caller blocks for a while next.
    m_window->repaint();
    QApplication::processEvents();
}

void Splash::finish(int mode) {
    if (m_window == nullptr) {
        return;
    }
    if (mode == kSplashCloseByItself) {
        // With the window as context, the timer needs no Splash object and is dropped if the
        // window goes first.
        QTimer::singleShot(kSplashPauseMs, m_window.data(), &QWidget::close);
    } else {
        m_window->close();
    }
}

void Splash::destroy() {
    // The window may still be waiting to vanish by itself; it deletes itself when closed.
    delete this;
}

} // namespace ToralUtilities
