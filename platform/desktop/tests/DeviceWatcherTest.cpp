// The device watcher against a real loop device, formatted, mounted and unmounted during
// the test (needs root; run under the shared integration lock).
#include "platform/desktop/DeviceWatcher.h"

#include "platform/desktop/Drives.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vx::platform;

namespace {

bool run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return false;
    }
    if (output != nullptr) {
        *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }
    return true;
}

// A small ext4 image on a loop device of our own, with a mount point; everything it made is
// taken down again, also when a check fails half-way.
class LoopVolume {
public:
    explicit LoopVolume(const QTemporaryDir& dir)
        : m_image(dir.filePath(QStringLiteral("volume.img"))),
          m_mountPoint(dir.filePath(QStringLiteral("mnt point"))) {
        QDir().mkpath(m_mountPoint);
        if (run(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("16M"), m_image}) &&
            run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), m_image})) {
            run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image},
                &m_device);
        }
    }
    ~LoopVolume() {
        unmount();
        if (!m_device.isEmpty()) {
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
        }
    }
    [[nodiscard]] bool ready() const { return m_device.startsWith(QLatin1String("/dev/loop")); }
    [[nodiscard]] QString mountPoint() const { return m_mountPoint; }
    bool mount() {
        m_mounted = run(QStringLiteral("mount"), {m_device, m_mountPoint});
        return m_mounted;
    }
    bool unmount() {
        if (!m_mounted) {
            return true;
        }
        m_mounted = !run(QStringLiteral("umount"), {m_mountPoint});
        return !m_mounted;
    }

private:
    QString m_image;
    QString m_mountPoint;
    QString m_device;
    bool m_mounted = false;
};

// Other programs on the machine may mount things meanwhile: count only our own volume.
int countFor(const QSignalSpy& spy, const QString& mountPoint) {
    int count = 0;
    for (const auto& arguments : spy) {
        count += arguments.at(0).toString() == mountPoint ? 1 : 0;
    }
    return count;
}

} // namespace

class DeviceWatcherTest : public QObject {
    Q_OBJECT
private slots:
    void mountAndUnmountOfALoopDeviceAreReported() {
        QTemporaryDir dir;
        LoopVolume volume(dir);
        QVERIFY(volume.ready());
        DeviceWatcher watcher;
        QVERIFY(watcher.start(200));
        QVERIFY(!watcher.volumes().contains(volume.mountPoint()));
        QSignalSpy arrived(&watcher, &DeviceWatcher::volumeArrived);
        QSignalSpy removed(&watcher, &DeviceWatcher::volumeRemoved);

        const QString point = volume.mountPoint(); // with a blank in its name
        QVERIFY(volume.mount());
        QTRY_COMPARE_WITH_TIMEOUT(countFor(arrived, point), 1, 5000);
        QVERIFY(watcher.volumes().contains(point));
        QCOMPARE(countFor(removed, point), 0);

        // The same volume as the drive lists see it: a loop device is a fixed drive.
        auto facts = queryVolume(point);
        QVERIFY(facts);
        QCOMPARE(facts->fileSystem, QStringLiteral("ext4"));
        QCOMPARE(facts->type, DriveType::Fixed);
        QVERIFY(facts->totalBytes > 8u << 20 && facts->totalBytes <= 16u << 20);
        QVERIFY(facts->freeBytes > 0 && facts->freeBytes < facts->totalBytes);
        QCOMPARE(facts->maxComponentLength, 255u);
        auto listed = [&point](DriveType type) {
            const auto drives = listDrives(type);
            return std::any_of(drives.begin(), drives.end(),
                               [&point](const VolumeFacts& d) { return d.mountPoint == point; });
        };
        QVERIFY(listed(DriveType::Fixed));
        QVERIFY(!listed(DriveType::Removable));

        QVERIFY(volume.unmount());
        QTRY_COMPARE_WITH_TIMEOUT(countFor(removed, point), 1, 5000);
        QTest::qWait(500);
        QCOMPARE(countFor(arrived, point), 1);
        QCOMPARE(countFor(removed, point), 1);
    }

    void aVolumeThatVanishesAtOnceIsNotReported() {
        QTemporaryDir dir;
        LoopVolume volume(dir);
        QVERIFY(volume.ready());
        DeviceWatcher watcher;
        QVERIFY(watcher.start(1500));
        QSignalSpy arrived(&watcher, &DeviceWatcher::volumeArrived);
        QSignalSpy removed(&watcher, &DeviceWatcher::volumeRemoved);
        // Both changes land inside one settle period: the watcher sees the same table before
        // and after and says nothing.
        QVERIFY(volume.mount());
        QVERIFY(volume.unmount());
        QTest::qWait(2500);
        QCOMPARE(countFor(arrived, volume.mountPoint()), 0);
        QCOMPARE(countFor(removed, volume.mountPoint()), 0);
    }
};

QTEST_GUILESS_MAIN(DeviceWatcherTest)

#include "DeviceWatcherTest.moc"
