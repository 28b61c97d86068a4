#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QSocketNotifier;
class QTimer;

// Watches block devices (udev events of the "block" subsystem) and the mount table
// (/proc/self/mountinfo, which the kernel marks readable-with-priority on every change) and
// reports volumes by mount point. Every event only restarts a short settle timer; when it
// fires, the present block-device mounts are compared with the last ones seen. A device that
// appears and vanishes within the settle time is never reported, and a mount whose device is
// gone counts as removed even while the kernel still lists it.
namespace vx::platform {

class DeviceWatcher : public QObject {
    Q_OBJECT
public:
    explicit DeviceWatcher(QObject* parent = nullptr);
    ~DeviceWatcher() override;

    // Takes the present volumes as the starting point (they are not reported) and starts
    // watching. False when neither udev nor the mount table can be watched.
    bool start(int settleMs = 300);
    void stop();

    [[nodiscard]] QStringList volumes() const { return m_volumes; }
    // Whether udev events arrive (the mount table is watched either way).
    [[nodiscard]] bool watchesUdev() const { return m_udevNotifier != nullptr; }

signals:
    void volumeArrived(const QString& mountPoint);
    void volumeRemoved(const QString& mountPoint);

private:
    void onUdevReadable();
    void onMountTableChanged();
    void settle();

    struct Udev;
    std::unique_ptr<Udev> m_udev;
    QSocketNotifier* m_udevNotifier = nullptr;
    QSocketNotifier* m_mountNotifier = nullptr;
    int m_mountFd = -1;
    QTimer* m_settleTimer = nullptr;
    QStringList m_volumes;
};

} // namespace vx::platform
