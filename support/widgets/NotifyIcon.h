#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>

class QMenu;
class QTimer;

// The program's icon in the notification area, with balloon messages that go away after a
// given number of seconds. The icon's clicks come out as `activated` (what the Windows form
// sends as its callback message). When the notification area restarts, Qt docks the icon
// again by itself, with its tooltip.
namespace ToralUtilities {

class NotifyIcon : public QObject {
    Q_OBJECT
public:
    // The balloon clock, in milliseconds; tests set their own.
    using Clock = std::function<qint64()>;

    explicit NotifyIcon(QObject* parent = nullptr);
    ~NotifyIcon() override;

    // Shows the icon (replacing one shown before) and starts the one-second balloon timer.
    // The tooltip is cut to 127 characters.
    void create(const QString& tooltip, const QIcon& icon);
    void setToolTip(const QString& tooltip);
    void setContextMenu(QMenu* menu);
    // Removes the icon and stops the timer.
    void destroy();

    // Shows a balloon; title cut to 63, text to 255 characters. With seconds > 0 it is taken
    // down at the first timer tick at or after that time; with 0 it stays until the next
    // balloon replaces it.
    void showBalloon(const QString& title, const QString& text, int seconds);

    [[nodiscard]] bool isShown() const;
    [[nodiscard]] QString toolTip() const { return m_toolTip; }
    [[nodiscard]] QString balloonTitle() const { return m_balloonTitle; }
    [[nodiscard]] QString balloonText() const { return m_balloonText; }
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return m_tray; }

    void setClock(Clock clock) { m_clock = std::move(clock); }
    // One tick of the balloon timer (the timer calls it every 1000 ms).
    void onTimerTick();

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void balloonClicked();

private:
    QSystemTrayIcon* m_tray = nullptr;
    QTimer* m_timer = nullptr;
    Clock m_clock;
    QString m_toolTip;
    QString m_balloonTitle;
    QString m_balloonText;
    qint64 m_balloonTimeoutMs = 0;
    qint64 m_balloonStart = 0;
};

} // namespace ToralUtilities
