/*
 * Turns bursts of kernel and udev events into one comparison of mount point lists. Two socket
 * notifiers, one on the udev monitor and one on the mount table, do nothing but clear their source
 * and restart a shared timer. When it runs out, the table is read, compared with the stored list,
 * and the differences are emitted as signals. The notifiers run from the Qt event loop, so nothing
 * is reported without one.
 */
#include "platform/desktop/DeviceWatcher.h"

#include "platform/desktop/MountTable.h"

#include <QSocketNotifier>
#include <QTimer>
#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

namespace vx::platform {

struct DeviceWatcher::Udev {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;

    // The monitor was made from the context, so it is released first.
    ~Udev() {
        if (monitor != nullptr) {
            udev_monitor_unref(monitor);
        }
        if (context != nullptr) {
            udev_unref(context);
        }
    }
};

DeviceWatcher::DeviceWatcher(QObject* parent) : QObject(parent) {
    m_settleTimer = new QTimer(this);
    m_settleTimer->setSingleShot(true);
    connect(m_settleTimer, &QTimer::timeout, this, &DeviceWatcher::settle);
}

DeviceWatcher::~DeviceWatcher() {
    stop();
}

bool DeviceWatcher::start(int settleMs) {
    // Makes a repeated start() safe to call: the old notifiers and descriptor are released before
    // new ones are made.
    stop();
    m_settleTimer->setInterval(settleMs);

    auto udev = std::make_unique<Udev>();
    udev->context = udev_new();
    if (udev->context != nullptr) {
        // udevd's events come after its rules ran; without udevd (a minimal system) the
        // kernel's own events serve as well: they only wake us, and the mount table and
        // sysfs say what is there.
        bool udevdRuns = ::access("/run/udev/control", F_OK) == 0;
        udev->monitor = udev_monitor_new_from_netlink(udev->context, udevdRuns ? "udev" : "kernel");
    }
    // If any step fails, the local object frees itself on return and m_udev stays null. The
    // notifier exists only together with m_udev, which is why onUdevReadable() uses the monitor
    // unchecked.
    if (udev->monitor != nullptr &&
        udev_monitor_filter_add_match_subsystem_devtype(udev->monitor, "block", nullptr) == 0 &&
        udev_monitor_enable_receiving(udev->monitor) == 0) {
        m_udev = std::move(udev);
        m_udevNotifier =
            new QSocketNotifier(udev_monitor_get_fd(m_udev->monitor), QSocketNotifier::Read, this);
        connect(m_udevNotifier, &QSocketNotifier::activated, this, &DeviceWatcher::onUdevReadable);
    }

    m_mountFd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountFd >= 0) {
        m_mountNotifier = new QSocketNotifier(m_mountFd, QSocketNotifier::Exception, this);
        connect(m_mountNotifier, &QSocketNotifier::activated, this, &DeviceWatcher::onMountTableChanged);
    }
    // Read after both watches are set up, so a mount made in between still raises an event and is
    // found by settle(). Read earlier, it could be missed.
    m_volumes = volumeMountPoints(readMountInfo());
    return m_udevNotifier != nullptr || m_mountNotifier != nullptr;
}

void DeviceWatcher::stop() {
    m_settleTimer->stop();
    // Each notifier goes before the descriptor it listens on is closed; the udev one belongs to
    // the monitor inside m_udev.
    delete m_udevNotifier;
    m_udevNotifier = nullptr;
    m_udev.reset();
    delete m_mountNotifier;
    m_mountNotifier = nullptr;
    if (m_mountFd >= 0) {
        ::close(m_mountFd);
        m_mountFd = -1;
    }
}

void DeviceWatcher::onUdevReadable() {
    // Drain every queued event; what changed is read from the mount table when things settle.
    while (udev_device* device = udev_monitor_receive_device(m_udev->monitor)) {
        udev_device_unref(device);
    }
    // Restarting pushes the deadline back: with 300 ms, events at 0, 100 and 250 ms lead to a
    // single settle() at about 550 ms.
    m_settleTimer->start();
}

void DeviceWatcher::onMountTableChanged() {
    // The priority mark stays until the file is read again from its start.
    char buffer[4096];
    ::lseek(m_mountFd, 0, SEEK_SET);
    while (::read(m_mountFd, buffer, sizeof buffer) > 0) {
    }
    m_settleTimer->start();
}

// Compares by mount point alone. From /a, /b to /b, /c it reports /a removed and /c arrived, but a
// volume swapped for another at the same point within the settle time gives no signal.
void DeviceWatcher::settle() {
    QStringList now = volumeMountPoints(readMountInfo());
    QStringList gone;
    QStringList arrived;
    for (const auto& point : m_volumes) {
        if (!now.contains(point)) {
            gone.push_back(point);
        }
    }
    for (const auto& point : now) {
        if (!m_volumes.contains(point)) {
            arrived.push_back(point);
        }
    }
    // Stored before the signals go out, so a slot that calls volumes() sees the new list.
    m_volumes = now;
    for (const auto& point : gone) {
        emit volumeRemoved(point);
    }
    for (const auto& point : arrived) {
        emit volumeArrived(point);
    }
}

} // namespace vx::platform
