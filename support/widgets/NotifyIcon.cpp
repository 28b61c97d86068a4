/*
 * Keeps one tray icon and at most one timed balloon. create() replaces the icon and starts a
 * periodic timer; showBalloon() records the text, the start time and the duration, and the tick
 * compares them with m_clock to take the balloon down. destroy() resets the icon and balloon state
 * but keeps the tooltip text, and runs both before a new icon and at destruction.
 */
#include "support/widgets/NotifyIcon.h"

#include <QElapsedTimer>
#include <QTimer>

namespace ToralUtilities {
namespace {

constexpr int kTimerPeriodMs = 1000;
constexpr qsizetype kMaxToolTip = 127;
constexpr qsizetype kMaxTitle = 63;
constexpr qsizetype kMaxText = 255;

// length must be at least 1. If the 127th unit of a long tooltip is a high surrogate, 126 units
// are kept.
QString cut(const QString& text, qsizetype length) {
    if (text.size() <= length) {
        return text;
    }
    // Never split a surrogate pair.
    qsizetype end = length;
    if (text.at(end - 1).isHighSurrogate()) {
        --end;
    }
    return text.left(end);
}

// Counts from the first call, not from a calendar time, so only differences between two readings
// mean anything.
qint64 monotonicMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

} // namespace

NotifyIcon::NotifyIcon(QObject* parent) : QObject(parent), m_clock(monotonicMs) {
    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerPeriodMs);
    connect(m_timer, &QTimer::timeout, this, &NotifyIcon::onTimerTick);
}

NotifyIcon::~NotifyIcon() {
    destroy();
}

void NotifyIcon::create(const QString& tooltip, const QIcon& icon) {
    destroy();
    m_tray = new QSystemTrayIcon(icon, this);
    m_tray->setObjectName(QStringLiteral("notifyIcon"));
    connect(m_tray, &QSystemTrayIcon::activated, this, &NotifyIcon::activated);
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, &NotifyIcon::balloonClicked);
    setToolTip(tooltip);
    m_timer->start();
    m_tray->show();
}

void NotifyIcon::setToolTip(const QString& tooltip) {
    m_toolTip = cut(tooltip, kMaxToolTip);
    if (m_tray != nullptr) {
        m_tray->setToolTip(m_toolTip);
    }
}

// The menu goes to the current icon only and is not remembered, so it has to be set again after
// each create().
void NotifyIcon::setContextMenu(QMenu* menu) {
    if (m_tray != nullptr) {
        m_tray->setContextMenu(menu);
    }
}

void NotifyIcon::destroy() {
    m_timer->stop();
    if (m_tray != nullptr) {
        m_tray->hide();
        delete m_tray;
        m_tray = nullptr;
    }
    m_balloonTitle.clear();
    m_balloonText.clear();
    m_balloonTimeoutMs = 0;
    m_balloonStart = 0;
}

bool NotifyIcon::isShown() const {
    return m_tray != nullptr && m_tray->isVisible();
}

void NotifyIcon::showBalloon(const QString& title, const QString& text, int seconds) {
    // A balloon shown for 0 seconds stays until the next one, whatever came before.
    m_balloonTimeoutMs = seconds > 0 ? qint64(seconds) * 1000 : 0;
    // The texts and times are recorded even when there is no icon, so the getters and the tick
    // work without one.
    m_balloonStart = seconds > 0 ? m_clock() : 0;
    m_balloonTitle = cut(title, kMaxTitle);
    m_balloonText = cut(text, kMaxText);
    if (m_tray != nullptr) {
        // Notification daemons take 0 as "until closed".
        m_tray->showMessage(m_balloonTitle, m_balloonText, QSystemTrayIcon::Information,
                            static_cast<int>(m_balloonTimeoutMs));
    }
}

void NotifyIcon::onTimerTick() {
    // Expiry is seen only on a tick: a 5 second balloon started at 10300 survives the tick at
    // 15000 (4700 ms) and goes at 16000 (5700 ms). Clearing the timeout below makes later ticks
    // return here.
    if (m_balloonTimeoutMs == 0 || m_clock() - m_balloonStart < m_balloonTimeoutMs) {
        return;
    }
    m_balloonTitle.clear();
    m_balloonText.clear();
    m_balloonTimeoutMs = 0;
    m_balloonStart = 0;
    if (m_tray != nullptr) {
        // An empty message takes the shown balloon down.
        m_tray->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 1);
    }
}

} // namespace ToralUtilities
