// Single instance, local messages, autostart entry, mount table and idle-hint rules.
#include "platform/desktop/LocalMessages.h"
#include "platform/desktop/MountTable.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/UserIdleTime.h"
#include "service/StopNotice.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <cstring>
#include <iostream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vx::platform;

namespace {

QString uniqueName(const char* what) {
    return QStringLiteral("vx-test-%1-%2")
        .arg(QLatin1String(what), QUuid::createUuid().toString(QUuid::Id128));
}

// Runs this test program as a helper: "--hold-lock NAME" or "--send MESSAGE SOCKET UID".
QProcess* startHelper(const QStringList& arguments) {
    auto* process = new QProcess;
    process->setProgram(QCoreApplication::applicationFilePath());
    process->setArguments(arguments);
    process->start();
    return process;
}

// Sends raw bytes to an abstract socket, as a misbehaving client would.
void sendRaw(const QString& socketName, const QByteArray& bytes) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QByteArray name = socketName.toUtf8();
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<std::size_t>(name.size()));
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(name.size()));
    QVERIFY(::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0);
    QCOMPARE(::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL),
             bytes.size());
    ::close(fd);
}

int runHelper(const QStringList& arguments) {
    if (arguments.value(1) == QLatin1String("--hold-lock")) {
        SingleInstance lock(arguments.value(2));
        std::cout << (lock.tryAcquire() == SingleInstance::Result::Acquired ? "held" : "busy") << std::endl;
        ::pause(); // until killed
        return 0;
    }
    if (arguments.value(1) == QLatin1String("--send")) {
        uid_t uid = arguments.value(4).toUInt();
        if (::setresuid(uid, uid, uid) != 0) {
            return 3;
        }
        auto result = sendLocalMessage(arguments.value(2).toUInt(), false, arguments.value(3));
        return result == LocalSendResult::Sent ? 0 : 2;
    }
    return 1;
}

} // namespace

class DesktopServicesTest : public QObject {
    Q_OBJECT
private slots:
    void init() { qputenv("VAULTEX_LOCK_DIR", m_lockDir.path().toLocal8Bit()); }

    void singleInstanceExcludesASecondHolderInTheSameProcess() {
        const QString name = uniqueName("same");
        SingleInstance first(name);
        SingleInstance second(name);
        QCOMPARE(first.tryAcquire(), SingleInstance::Result::Acquired);
        QCOMPARE(first.tryAcquire(), SingleInstance::Result::Acquired);
        QCOMPARE(second.tryAcquire(), SingleInstance::Result::HeldElsewhere);
        first.release();
        QCOMPARE(second.tryAcquire(), SingleInstance::Result::Acquired);
        QCOMPARE(QFileInfo(second.lockFilePath()).permissions() & QFileDevice::ReadOther,
                 QFileDevice::ReadOther);
    }

    void singleInstanceLockDiesWithItsHolder() {
        const QString name = QStringLiteral("Global\\mutex_") + uniqueName("death");
        std::unique_ptr<QProcess> holder(startHelper({QStringLiteral("--hold-lock"), name}));
        QVERIFY(holder->waitForReadyRead(10000));
        QCOMPARE(holder->readAll().trimmed(), QByteArray("held"));
        SingleInstance mine(name);
        QCOMPARE(mine.tryAcquire(), SingleInstance::Result::HeldElsewhere);
        holder->kill(); // SIGKILL: no clean-up code runs
        QVERIFY(holder->waitForFinished(10000));
        QCOMPARE(mine.tryAcquire(), SingleInstance::Result::Acquired);
        QVERIFY(!mine.lockFilePath().contains(QLatin1Char('\\')));
    }

    void singleInstanceRefusesALinkPlantedInItsPlace() {
        const QString name = uniqueName("link");
        SingleInstance lock(name);
        QVERIFY(QFile::link(m_lockDir.filePath(QStringLiteral("target")), lock.lockFilePath()));
        QCOMPARE(lock.tryAcquire(), SingleInstance::Result::Failed);
        QVERIFY(!QFile::exists(m_lockDir.filePath(QStringLiteral("target"))));
    }

    void localMessageRules_data() {
        QTest::addColumn<uint>("message");
        QTest::addColumn<uint>("sender");
        QTest::addColumn<uint>("own");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("show from own user") << 2025u << 1000u << 1000u << true;
        QTest::newRow("show from another user") << 2025u << 1001u << 1000u << false;
        QTest::newRow("show from root to a user") << 2025u << 0u << 1000u << false;
        QTest::newRow("quit from root") << 10201u << 0u << 1000u << true;
        QTest::newRow("quit from a user to own program") << 10201u << 1000u << 1000u << false;
        QTest::newRow("unknown message") << 1234u << 1000u << 1000u << false;
    }
    void localMessageRules() {
        QFETCH(uint, message);
        QFETCH(uint, sender);
        QFETCH(uint, own);
        QFETCH(bool, allowed);
        QCOMPARE(isLocalMessageAllowed(message, sender, own), allowed);
    }

    void localMessageFrameMatchesTheServiceNotice() {
        // What the helper service sends when it stops: {10201, 0, 0} little-endian.
        const QByteArray notice("\xD9\x27\0\0\0\0\0\0\0\0\0\0", 12);
        auto decoded = decodeLocalMessage(notice);
        QVERIFY(decoded);
        QCOMPARE(decoded->message, kQuitMessage);
        auto encoded = encodeLocalMessage(kQuitMessage);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(encoded.data()), 12), notice);
        QVERIFY(!decodeLocalMessage(notice.left(11)));
        QCOMPARE(localMessageSocketName(), QStringLiteral(" Vaultex 2.02"));
    }

    void localMessagesReachTheServerFromAllowedSendersOnly() {
        // This test runs as root: the server's own user is root, so both messages count when
        // root sends them and neither when "nobody" does.
        QVERIFY(::geteuid() == 0);
        const QString name = uniqueName("socket");
        LocalMessageServer server;
        QVERIFY(server.listen(name));
        LocalMessageServer squatter;
        QVERIFY(!squatter.listen(name));
        QSignalSpy shows(&server, &LocalMessageServer::showRequested);
        QSignalSpy quits(&server, &LocalMessageServer::quitRequested);
        QSignalSpy all(&server, &LocalMessageServer::messageReceived);

        QCOMPARE(sendLocalMessage(kShowWindowMessage, true, name), LocalSendResult::Sent);
        QTRY_COMPARE(shows.size(), 1);

        for (uint message : {kShowWindowMessage, kQuitMessage}) {
            std::unique_ptr<QProcess> sender(startHelper(
                {QStringLiteral("--send"), QString::number(message), name, QStringLiteral("65534")}));
            QVERIFY(sender->waitForFinished(10000));
            QCOMPARE(sender->exitCode(), 0);
        }
        sendRaw(name, QByteArray("garbage")); // short frame
        sendRaw(name, QByteArray(reinterpret_cast<const char*>(encodeLocalMessage(4711).data()), 12));
        QCOMPARE(sendLocalMessage(kQuitMessage, true, name), LocalSendResult::Sent);
        QTRY_COMPARE(quits.size(), 1);
        QTest::qWait(200); // nothing more trails behind
        QCOMPARE(shows.size(), 1);
        QCOMPARE(all.size(), 2);

        server.close();
        QCOMPARE(sendLocalMessage(kShowWindowMessage, true, name), LocalSendResult::NobodyListening);
    }

    void theStoppingServicesNoticeEndsTheProgram() {
        // The helper service's own sender, pointed at a private name.
        const QString name = uniqueName("service");
        qputenv("VAULTEX_DESKTOP_SOCKET", name.toUtf8());
        LocalMessageServer server;
        QVERIFY(server.listen()); // the name comes from the same variable
        QSignalSpy quits(&server, &LocalMessageServer::quitRequested);
        QVERIFY(vx::service::sendStopNotice());
        QTRY_COMPARE(quits.size(), 1);
        qunsetenv("VAULTEX_DESKTOP_SOCKET");
    }

    void localMessageServerDropsASilentSender() {
        const QString name = uniqueName("silent");
        LocalMessageServer server;
        QVERIFY(server.listen(name));
        sendRaw(name, QByteArray("\x01", 1)); // connects, says almost nothing, goes away
        QCOMPARE(sendLocalMessage(kShowWindowMessage, true, name), LocalSendResult::Sent);
        QSignalSpy shows(&server, &LocalMessageServer::showRequested);
        QTRY_COMPARE(shows.size(), 1);
    }

    void mountInfoIsParsed() {
        const char* text = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                           "40 22 7:3 / /media/My\\040Stick rw - vfat /dev/loop3 rw,fmask=0022\n"
                           "41 22 0:45 / /srv/data rw shared:7 master:2 - btrfs /dev/sdb2 rw\n"
                           "garbage line\n"
                           "42 22 x:y / /bad rw - ext4 /dev/sdc rw\n"
                           "43 22 0:50 / /run/user rw - tmpfs tmpfs rw\n"
                           "44 22 8:1 /etc/hosts /etc/hosts rw - ext4 /dev/sda1 rw";
        auto entries = parseMountInfo(text);
        QCOMPARE(entries.size(), size_t(5));
        QCOMPARE(entries[1].mountPoint, QStringLiteral("/media/My Stick"));
        QCOMPARE(entries[1].major, 7u);
        QCOMPARE(entries[1].minor, 3u);
        QCOMPARE(entries[1].fileSystem, QStringLiteral("vfat"));
        QCOMPARE(entries[2].source, QStringLiteral("/dev/sdb2"));
        QCOMPARE(entries[2].major, 0u);
        QVERIFY(!isBlockDeviceMount(entries[3])); // tmpfs
        QVERIFY(isWholeFileSystem(entries[0]));
        QVERIFY(isWholeFileSystem(entries[2]));  // btrfs subvolume
        QVERIFY(!isWholeFileSystem(entries[4])); // a file bound into place
        QCOMPARE(entries[4].root, QStringLiteral("/etc/hosts"));
        // This machine's own root is a real volume.
        QVERIFY(!readMountInfo().empty());
    }

    void idleTimeFromTheLogindHint_data() {
        QTest::addColumn<bool>("hint");
        QTest::addColumn<qulonglong>("since");
        QTest::addColumn<qulonglong>("now");
        QTest::addColumn<qlonglong>("idleMs");
        QTest::newRow("active") << false << qulonglong(1000000) << qulonglong(90000000) << qlonglong(0);
        QTest::newRow("idle for 89 s")
            << true << qulonglong(1000000) << qulonglong(90000000) << qlonglong(89000);
        QTest::newRow("since unset") << true << qulonglong(0) << qulonglong(90000000) << qlonglong(0);
        QTest::newRow("since in the future")
            << true << qulonglong(95000000) << qulonglong(90000000) << qlonglong(0);
    }
    void idleTimeFromTheLogindHint() {
        QFETCH(bool, hint);
        QFETCH(qulonglong, since);
        QFETCH(qulonglong, now);
        QFETCH(qlonglong, idleMs);
        QCOMPARE(UserIdleTime::idleFromHint(hint, since, now).count(), idleMs);
    }

private:
    QTemporaryDir m_lockDir;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String("--hold-lock") || arguments.value(1) == QLatin1String("--send")) {
        return runHelper(arguments);
    }
    DesktopServicesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DesktopServicesTest.moc"
