// Single instance, local messages, autostart entry, mount table and idle-hint rules.
#include "platform/desktop/LocalMessages.h"
#include "platform/desktop/MountTable.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/desktop/UserIdleTime.h"
#include "service/StopNotice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <cstring>
#include <iostream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vx::platform;

namespace {

// The random part keeps the lock files and sockets of different tests apart, although they share
// one temporary folder.
QString uniqueName(const char* what) {
    return QStringLiteral("vx-test-%1-%2")
        .arg(QLatin1String(what), QUuid::createUuid().toString(QUuid::Id128));
}

// Stands for "another user" throughout: any id other than 0 differs from the root user that runs
// the tests.
constexpr unsigned kNobody = 65534;

// Runs this test program as a helper: "--hold-lock FOLDER NAME" or
// "--send MESSAGE SOCKET UID" (sends as UID to a listener run by root).
QProcess* startHelper(const QStringList& arguments) {
    // The process has no parent, so the caller must own the pointer. Deleting a QProcess that
    // still runs kills it, which also ends a waiting helper when a check fails early.
    auto* process = new QProcess;
    process->setProgram(QCoreApplication::applicationFilePath());
    process->setArguments(arguments);
    process->start();
    return process;
}

// Sends raw bytes to a socket, as a misbehaving client would.
void sendRaw(const QString& socketPath, const QByteArray& bytes) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    QByteArray path = QFile::encodeName(socketPath);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
    // MSG_NOSIGNAL turns a connection closed by the server into an error return. Otherwise SIGPIPE
    // would end the whole test program.
    QCOMPARE(::send(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL),
             bytes.size());
    ::close(fd);
}

// Builds the 12-byte head alone. For a mount message wParam is the byte length of the path that
// follows, so a test can announce a length and append whatever bytes it likes.
QByteArray frameOf(std::uint32_t message, std::uint32_t wParam = 0) {
    const auto frame = encodeLocalMessage(message, wParam);
    return {reinterpret_cast<const char*>(frame.data()), 12};
}

// The exit code is the answer for the parent process: 0 for a message sent, 2 for one not sent, 3
// when the user id could not be changed and 1 for an unknown command.
int runHelper(const QStringList& arguments) {
    if (arguments.value(1) == QLatin1String("--hold-lock")) {
        SingleInstance lock(arguments.value(2), arguments.value(3));
        // std::endl flushes as well. Standard output is a pipe here, so without the flush the word
        // would stay in the buffer during pause() and the parent would wait in vain.
        std::cout << (lock.tryAcquire() == SingleInstance::Result::Acquired ? "held" : "busy") << std::endl;
        ::pause(); // until killed
        return 0;
    }
    if (arguments.value(1) == QLatin1String("--send")) {
        uid_t uid = arguments.value(4).toUInt();
        // Real, effective and saved id all change before the connection is made, so the message
        // comes from that user in full and the process cannot turn back into root.
        if (::setresuid(uid, uid, uid) != 0) {
            return 3;
        }
        auto result = sendLocalMessage(arguments.value(3), arguments.value(2).toUInt(), 0);
        return result == UserSendResult::Sent ? 0 : 2;
    }
    return 1;
}

} // namespace

class DesktopServicesTest : public QObject {
    Q_OBJECT
private slots:
    // Changing owners and user ids needs root. When initTestCase fails, QtTest runs none of the
    // test functions, so they do not fail one by one for the same reason.
    void initTestCase() { QVERIFY2(::geteuid() == 0, "runs as root (real owners of folders and senders)"); }

    void runtimeFolderIsTheUsersOwn() {
        QTemporaryDir base;
        const std::string root = base.path().toStdString();
        const std::string xdg = root + "/xdg";
        QVERIFY(::mkdir(xdg.c_str(), 0700) == 0);

        // The user's runtime folder: a folder of the program's own is made in it, 0700.
        RuntimeFolder folder = userRuntimeFolder(xdg.c_str(), root, 0);
        QCOMPARE(folder.path, xdg + "/vaultex");
        // Qt's permission flags use one hex digit for each class of user, so 0x0077 picks the
        // group and other bits. An empty result means that neither has access.
        QCOMPARE(QFileInfo(QString::fromStdString(folder.path)).permissions() & 0x0077,
                 QFileDevice::Permissions());
        // Unset, or another user's (su keeps the first user's variable): the fallback.
        for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative"}) {
            // The user id passed in ends the fallback's name, here 0. These calls also leave the
            // folder in place for the chmod further down.
            QCOMPARE(userRuntimeFolder(unusable, root, 0).path, root + "/vaultex-runtime-0");
        }
        // The vaultex folder inside still belongs to root. The fallback is chosen all the same, so
        // the owner of the outer folder counts too.
        QVERIFY(::chown(xdg.c_str(), kNobody, kNobody) == 0);
        QCOMPARE(userRuntimeFolder(xdg.c_str(), root, 0).path, root + "/vaultex-runtime-0");
        // An existing folder of our own that others may read is narrowed to 0700.
        QVERIFY(::chmod((root + "/vaultex-runtime-0").c_str(), 0755) == 0);
        QVERIFY(userRuntimeFolder(nullptr, root, 0).error.empty());
        QCOMPARE(QFileInfo(QString::fromStdString(root + "/vaultex-runtime-0")).permissions() & 0x0077,
                 QFileDevice::Permissions());
    }

    void runtimeFolderHeldBySomeoneElseIsReported_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("said");
        QTest::newRow("another user's folder")
            << QStringLiteral("folder") << QStringLiteral("belongs to another user");
        QTest::newRow("a link to a folder")
            << QStringLiteral("link") << QStringLiteral("is a link or a file");
        QTest::newRow("a file") << QStringLiteral("file") << QStringLiteral("is a link or a file");
    }
    void runtimeFolderHeldBySomeoneElseIsReported() {
        QFETCH(QString, planted);
        QFETCH(QString, said);
        QTemporaryDir base;
        const std::string root = base.path().toStdString();
        const std::string fallback = root + "/vaultex-runtime-0";
        if (planted == QLatin1String("folder")) {
            QVERIFY(::mkdir(fallback.c_str(), 0700) == 0 && ::chown(fallback.c_str(), kNobody, kNobody) == 0);
        } else if (planted == QLatin1String("link")) {
            // The link leads to a folder that the caller does own, so a check that followed it
            // would find nothing wrong. The link itself has to be refused.
            QVERIFY(::symlink(root.c_str(), fallback.c_str()) == 0);
        } else {
            QFile file(QString::fromStdString(fallback));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const RuntimeFolder folder = userRuntimeFolder(nullptr, root, 0);
        // An unusable fallback gives an empty path and an error that names the folder, so callers
        // must test for the empty path before building file names from it.
        QVERIFY(folder.path.empty());
        QVERIFY2(QString::fromStdString(folder.error).contains(said), folder.error.c_str());
        QVERIFY(QString::fromStdString(folder.error).contains(QString::fromStdString(fallback)));
    }

    void singleInstanceExcludesASecondHolderInTheSameProcess() {
        const QString name = uniqueName("same");
        SingleInstance first(m_dir.path(), name);
        // Two objects in one process are the hard case: a classic fcntl record lock belongs to the
        // process and would let the second object in.
        SingleInstance second(m_dir.path(), name);
        QCOMPARE(first.tryAcquire(), SingleInstance::Result::Acquired);
        // Asking again while holding the lock is harmless and reports Acquired, so an object does
        // not mistake its own lock for another program's.
        QCOMPARE(first.tryAcquire(), SingleInstance::Result::Acquired);
        QCOMPARE(second.tryAcquire(), SingleInstance::Result::HeldElsewhere);
        first.release();
        QCOMPARE(second.tryAcquire(), SingleInstance::Result::Acquired);
        QVERIFY(second.lockFilePath().startsWith(m_dir.path() + QLatin1Char('/')));
    }

    void singleInstanceLockDiesWithItsHolder() {
        const QString name = QStringLiteral("mutex_") + uniqueName("death");
        std::unique_ptr<QProcess> holder(startHelper({QStringLiteral("--hold-lock"), m_dir.path(), name}));
        // The helper prints only after its attempt. Trying the lock before that line arrives could
        // let this process win it and fail the test by chance.
        QVERIFY(holder->waitForReadyRead(10000));
        QCOMPARE(holder->readAll().trimmed(), QByteArray("held"));
        SingleInstance mine(m_dir.path(), name);
        QCOMPARE(mine.tryAcquire(), SingleInstance::Result::HeldElsewhere);
        holder->kill(); // SIGKILL: no clean-up code runs
        QVERIFY(holder->waitForFinished(10000));
        // A killed holder cannot delete its lock file, so success here shows that a file left over
        // does not count as a held lock.
        QCOMPARE(mine.tryAcquire(), SingleInstance::Result::Acquired);
    }

    void singleInstanceNeverTakesALinkOrAnotherUsersFileForARunningProgram() {
        SingleInstance linked(m_dir.path(), uniqueName("link"));
        // The link's target does not exist. Opening the lock file with creation through the link
        // would make it, which the check for the target below would notice.
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("target")), linked.lockFilePath()));
        QCOMPARE(linked.tryAcquire(), SingleInstance::Result::Failed);
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("target"))));

        SingleInstance foreign(m_dir.path(), uniqueName("foreign"));
        QFile file(foreign.lockFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(::chown(QFile::encodeName(foreign.lockFilePath()).constData(), kNobody, kNobody) == 0);
        // Failed, not HeldElsewhere: a caller that took a stranger's file for a running instance
        // would hand over to a program that is not there.
        QCOMPARE(foreign.tryAcquire(), SingleInstance::Result::Failed);
        QVERIFY2(foreign.errorText().contains(QStringLiteral("belongs to another user")),
                 qPrintable(foreign.errorText()));
    }

    void localMessageRules_data() {
        QTest::addColumn<uint>("message");
        QTest::addColumn<uint>("sender");
        QTest::addColumn<uint>("own");
        QTest::addColumn<bool>("allowed");
        // The columns are message number, sender's user id and the receiving program's user id.
        // Show and mount need sender and receiver to be equal, as with 1000 and 1000.
        QTest::newRow("show from own user") << 2025u << 1000u << 1000u << true;
        QTest::newRow("show from another user") << 2025u << 1001u << 1000u << false;
        // Root gets no general pass: it may send quit to a user's program, but not show. In the
        // same way a user may not send quit even to his own program.
        QTest::newRow("show from root to a user") << 2025u << 0u << 1000u << false;
        QTest::newRow("mount from own user") << 2027u << 1000u << 1000u << true;
        QTest::newRow("mount from another user") << 2027u << 1001u << 1000u << false;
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

    void localMessageFramesAreDecodedWholeOrNotAtAll() {
        // What the helper service sends when it stops: {10201, 0, 0} little-endian.
        const QByteArray notice("\xD9\x27\0\0\0\0\0\0\0\0\0\0", 12);
        // The first two bytes give 0xD9 + 0x27 × 256 = 217 + 9984 = 10201. The array's length is
        // passed explicitly because the zero bytes would otherwise end the text early.
        auto decoded = decodeLocalMessage(notice);
        QVERIFY(decoded);
        QCOMPARE(decoded->message, kQuitMessage);
        QCOMPARE(frameOf(kQuitMessage), notice);
        QCOMPARE(localMessageSocketPath(QStringLiteral("/run/user/1000/vaultex")),
                 QStringLiteral("/run/user/1000/vaultex/ Vaultex 2.02"));

        const QString container = QStringLiteral("/home/u/Geheim ä.vxc");
        // The ä takes two bytes in UTF-8, so the path has more bytes than characters, and a length
        // given in characters would not match the frame.
        const QByteArray mount = encodeMountFileMessage(container);
        decoded = decodeLocalMessage(mount);
        QVERIFY(decoded);
        QCOMPARE(decoded->message, kMountFileMessage);
        QCOMPARE(decoded->path, container);

        // Apart from the fault it is meant to show, a frame is kept consistent. The too long path,
        // for instance, announces 4097 bytes and carries 1 + 4096, so only the limit on the length
        // can reject it.
        const QByteArray bad[] = {
            notice.left(11),
            notice + "x",                                                   // trailing bytes
            mount.left(mount.size() - 1),                                   // shorter than said
            frameOf(kMountFileMessage, 5) + "a.vxc",                        // relative
            frameOf(kMountFileMessage, 6) + QByteArray("/a\0.vx", 6),       // NUL inside
            frameOf(kMountFileMessage, 3) + "/\xff\xfe",                    // not UTF-8
            frameOf(kMountFileMessage, 4097) + "/" + QByteArray(4096, 'a'), // too long
            frameOf(kMountFileMessage, 0),
        };
        for (const QByteArray& frame : bad) {
            QVERIFY2(!decodeLocalMessage(frame), frame.toHex().constData());
        }
        // The sending side keeps the same rule: a relative path gives an empty frame instead of
        // one that the receiver would drop.
        QVERIFY(encodeMountFileMessage(QStringLiteral("relative.vxc")).isEmpty());
    }

    void localMessagesReachTheServerFromAllowedSendersOnly() {
        // The server's own user is root here, so show and mount count when root sends them and
        // nothing counts when "nobody" does (the folder is opened to others for this test only).
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0);
        const QString path = m_dir.filePath(uniqueName("socket"));
        LocalMessageServer server;
        QVERIFY2(server.listen(path), qPrintable(server.errorText()));
        // Connecting to a Unix socket needs write permission on its file. With it open to all,
        // messages from "nobody" do get through, and it is the server's own sender check that must
        // refuse them.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
        QSignalSpy shows(&server, &LocalMessageServer::showRequested);
        QSignalSpy mounts(&server, &LocalMessageServer::mountRequested);
        QSignalSpy quits(&server, &LocalMessageServer::quitRequested);
        QSignalSpy all(&server, &LocalMessageServer::messageReceived);

        // Sent says only that the bytes went out. The signal follows once the server has read
        // them, so QTRY_COMPARE keeps the event loop running until it arrives.
        QCOMPARE(sendLocalMessage(path, kShowWindowMessage, 0), UserSendResult::Sent);
        QTRY_COMPARE(shows.size(), 1);
        QCOMPARE(sendLocalFrame(path, encodeMountFileMessage(QStringLiteral("/srv/a b.vxc")), 0),
                 UserSendResult::Sent);
        QTRY_COMPARE(mounts.size(), 1);
        QCOMPARE(mounts.front().front().toString(), QStringLiteral("/srv/a b.vxc"));
        // A second start of another user is never handed to this program.
        QCOMPARE(sendLocalMessage(path, kShowWindowMessage, kNobody), UserSendResult::OtherUser);

        for (uint message : {kShowWindowMessage, kQuitMessage}) {
            std::unique_ptr<QProcess> sender(startHelper(
                {QStringLiteral("--send"), QString::number(message), path, QString::number(kNobody)}));
            QVERIFY(sender->waitForFinished(10000));
            // Exit code 0 means that the helper did send. The missing signals are therefore the
            // server's refusal and not a failed delivery.
            QCOMPARE(sender->exitCode(), 0);
        }
        sendRaw(path, QByteArray("garbage")); // short frame
        // A complete frame with a number the server does not know, unlike the short one before it.
        sendRaw(path, frameOf(4711));
        QCOMPARE(sendLocalMessage(path, kQuitMessage, 0), UserSendResult::Sent);
        QTRY_COMPARE(quits.size(), 1);
        QTest::qWait(200); // nothing more trails behind
        QCOMPARE(shows.size(), 1);
        // One show, one mount and one quit. The two helper messages, the short frame and the
        // unknown number must not reach messageReceived either.
        QCOMPARE(all.size(), 3);

        server.close();
        QVERIFY(!QFile::exists(path));
        // Closing removed the socket file, and a sender reports that as NobodyListening, an
        // ordinary result distinct from OtherUser.
        QCOMPARE(sendLocalMessage(path, kShowWindowMessage, 0), UserSendResult::NobodyListening);
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()).constData(), 0700) == 0);
    }

    void localMessageServerTakesOverALeftSocketButNoStrangersEntry() {
        const QString path = m_dir.filePath(uniqueName("left"));
        // A socket file left behind (the program was killed) is taken over.
        LocalMessageServer left;
        {
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, QFile::encodeName(path).constData(),
                        static_cast<std::size_t>(path.size()));
            // bind() creates the socket file and closing the descriptor does not remove it, which
            // leaves the same trace as a killed server.
            QVERIFY(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
            ::close(fd);
        }
        QVERIFY2(left.listen(path), qPrintable(left.errorText()));
        left.close();

        // Another user's entry or a link is reported, never removed.
        const QString foreign = m_dir.filePath(uniqueName("foreign"));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("elsewhere")), foreign));
        LocalMessageServer server;
        QVERIFY(!server.listen(foreign));
        QVERIFY2(server.errorText().contains(QStringLiteral("is a link")), qPrintable(server.errorText()));
        // The link's target does not exist, so QFile::exists() would say false even with the link
        // in place. isSymLink() looks at the entry itself.
        QVERIFY(QFileInfo(foreign).isSymLink());
    }

    void theStoppingServicesNoticeReachesEveryUsersProgramOnly() {
        // The helper service's own sender, pointed at a private /run/user.
        QTemporaryDir base;
        const QString runUser = base.filePath(QStringLiteral("run-user"));
        const QString own = runUser + QStringLiteral("/0/vaultex");
        QVERIFY(QDir().mkpath(own));
        // Must be set before sendStopNotice(), which would otherwise not look in this test's
        // folders. It is unset at the end so that later tests do not inherit it.
        qputenv("VAULTEX_USER_RUNTIME_ROOT", QFile::encodeName(runUser));
        LocalMessageServer server;
        QVERIFY(server.listen(localMessageSocketPath(own)));
        QSignalSpy quits(&server, &LocalMessageServer::quitRequested);
        // A folder that claims to be nobody's but whose listener is root's gets nothing.
        const QString claimed = runUser + QStringLiteral("/%1/vaultex").arg(kNobody);
        QVERIFY(QDir().mkpath(claimed));
        LocalMessageServer impostor;
        QVERIFY(impostor.listen(localMessageSocketPath(claimed)));
        for (const QString& entry :
             {runUser + QStringLiteral("/%1").arg(kNobody), claimed, localMessageSocketPath(claimed)}) {
            // The owner changes only after listen(), so folder and socket file look like nobody's
            // while the listening process is still root. lchown changes the entry itself and
            // follows no link.
            QVERIFY(::lchown(QFile::encodeName(entry).constData(), kNobody, kNobody) == 0);
        }
        QSignalSpy impostorQuits(&impostor, &LocalMessageServer::quitRequested);
        const auto found = findDesktopSockets(runUser.toStdString(), {});
        // The search lists the impostor as well, since it goes by what lies in the folders. Who is
        // really listening matters only when the notice is sent.
        QCOMPARE(found.size(), std::size_t{2});
        // The fallback form in /tmp: only "vaultex-runtime-<digits>" folders count.
        const QString fallbackRoot = base.filePath(QStringLiteral("tmp"));
        for (const char* name : {"vaultex-runtime-0", "vaultex-runtime-0x", "vaultex-runtime-"}) {
            QVERIFY(QDir().mkpath(fallbackRoot + QLatin1Char('/') + QLatin1String(name)));
        }
        LocalMessageServer fallback;
        QVERIFY(fallback.listen(localMessageSocketPath(fallbackRoot + QStringLiteral("/vaultex-runtime-0"))));
        // This folder has a live listener, so its name alone can keep it out of the result: the x
        // after the 0 is not a digit.
        LocalMessageServer misnamed;
        QVERIFY(
            misnamed.listen(localMessageSocketPath(fallbackRoot + QStringLiteral("/vaultex-runtime-0x"))));
        const auto withFallback = findDesktopSockets(runUser.toStdString(), fallbackRoot.toStdString());
        // The two sockets from before plus the one valid fallback, which comes last in the list.
        QCOMPARE(withFallback.size(), std::size_t{3});
        QCOMPARE(QString::fromStdString(withFallback.back().path),
                 localMessageSocketPath(fallbackRoot + QStringLiteral("/vaultex-runtime-0")));
        QCOMPARE(withFallback.back().uid, 0u);
        // The return value counts delivered notices: root's own program gets one and the impostor
        // none.
        QCOMPARE(vx::service::sendStopNotice(), 1);
        QTRY_COMPARE(quits.size(), 1);
        // A notice wrongly sent to the impostor would need a moment to arrive. Checking for zero
        // at once would prove nothing.
        QTest::qWait(100);
        QCOMPARE(impostorQuits.size(), 0);
        qunsetenv("VAULTEX_USER_RUNTIME_ROOT");
    }

    void localMessageServerDropsASilentSender() {
        const QString path = m_dir.filePath(uniqueName("silent"));
        LocalMessageServer server;
        QVERIFY(server.listen(path));
        // One byte is far less than the 12-byte head, and the sender closes right after it. The
        // show message that follows must still be served.
        sendRaw(path, QByteArray("\x01", 1)); // connects, says almost nothing, goes away
        QCOMPARE(sendLocalMessage(path, kShowWindowMessage, 0), UserSendResult::Sent);
        QSignalSpy shows(&server, &LocalMessageServer::showRequested);
        QTRY_COMPARE(shows.size(), 1);
    }

    void mountInfoIsParsed() {
        // The lines differ in their optional fields before the lone dash: none, one or two. The
        // file system type can therefore be found only by looking for the dash, not by counting
        // columns.
        const char* text = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                           "40 22 7:3 / /media/My\\040Stick rw - vfat /dev/loop3 rw,fmask=0022\n"
                           "41 22 0:45 / /srv/data rw shared:7 master:2 - btrfs /dev/sdb2 rw\n"
                           "garbage line\n"
                           "42 22 x:y / /bad rw - ext4 /dev/sdc rw\n"
                           "43 22 0:50 / /run/user rw - tmpfs tmpfs rw\n"
                           "44 22 8:1 /etc/hosts /etc/hosts rw - ext4 /dev/sda1 rw";
        auto entries = parseMountInfo(text);
        // Seven lines go in and two are dropped, the garbage and the one with device x:y. A bad
        // line does not end the parsing, and the last line counts without a newline. Index 3 is
        // thus the tmpfs line and index 4 the hosts file.
        QCOMPARE(entries.size(), size_t(5));
        // Blanks are written as octal \040 in the table, because a plain one would split the
        // field. The parser has to turn them back.
        QCOMPARE(entries[1].mountPoint, QStringLiteral("/media/My Stick"));
        QCOMPARE(entries[1].major, 7u);
        QCOMPARE(entries[1].minor, 3u);
        QCOMPARE(entries[1].fileSystem, QStringLiteral("vfat"));
        QCOMPARE(entries[2].source, QStringLiteral("/dev/sdb2"));
        // The btrfs line has major number 0 although its source is a disk partition, so a major
        // number of 0 alone does not mean that no block device is behind a mount.
        QCOMPARE(entries[2].major, 0u);
        QVERIFY(!isBlockDeviceMount(entries[3])); // tmpfs
        QVERIFY(isWholeFileSystem(entries[0]));
        QVERIFY(isWholeFileSystem(entries[2]));  // btrfs subvolume
        // The root field names a path inside the file system, /etc/hosts, instead of /. The device
        // 8:1 is the same as in the first entry, so only that field tells the two apart.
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
        // The hint is on, yet without a start there is nothing to count from. Plain subtraction
        // would report 90000 ms, the whole time on the clock.
        QTest::newRow("since unset") << true << qulonglong(0) << qulonglong(90000000) << qlonglong(0);
        QTest::newRow("since in the future")
            << true << qulonglong(95000000) << qulonglong(90000000) << qlonglong(0);
    }
    void idleTimeFromTheLogindHint() {
        QFETCH(bool, hint);
        QFETCH(qulonglong, since);
        QFETCH(qulonglong, now);
        QFETCH(qlonglong, idleMs);
        // Both moments are passed in, so the rule is tested without a bus, a display or the real
        // clock.
        QCOMPARE(UserIdleTime::idleFromHint(hint, since, now).count(), idleMs);
    }

private:
    // One folder for all tests of this object, removed with its contents when the object is
    // destroyed. A test that changes its mode has to restore it.
    QTemporaryDir m_dir;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // Helper calls must be caught before qExec(), which would take these arguments for its own
    // options and test names. value(1) gives an empty string when there is no argument, so a plain
    // start falls through to the tests.
    if (arguments.value(1) == QLatin1String("--hold-lock") || arguments.value(1) == QLatin1String("--send")) {
        return runHelper(arguments);
    }
    DesktopServicesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DesktopServicesTest.moc"
