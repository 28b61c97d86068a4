/*
 * Carries one-frame messages over a Unix stream socket, with the receiving server and the sending
 * functions side by side. listen binds the socket, onAcceptable makes a Peer for each connection
 * it keeps, and onPeerReadable gathers bytes until the sender closes, then decodes, checks the
 * sender and emits the signals. A kept connection ends in dropPeer, whether it finished, failed,
 * timed out or the server closes. Notifiers and timers drive the server, so it needs a running Qt
 * event loop.
 */
#include "platform/desktop/LocalMessages.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx::platform {
namespace {

constexpr int kFrameSize = static_cast<int>(vx::kLocalMessageFrameSize);
constexpr int kMaxPathBytes = static_cast<int>(vx::kMaxMessagePathBytes);
// Counts from accept for the whole frame; arriving bytes do not restart it.
constexpr int kPeerTimeoutMs = 2000;
// Connections beyond this number are closed at once instead of queued.
constexpr int kMaxPeers = 16;

} // namespace

QByteArray encodeMountFileMessage(const QString& containerPath) {
    const auto frame = vx::encodeMountFileMessage(containerPath.toStdString());
    // The constructor copies the bytes, so the result outlives the local frame.
    return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

std::optional<LocalMessage> decodeLocalMessage(const QByteArray& frame) {
    auto decoded = vx::decodeLocalMessage(
        {reinterpret_cast<const std::uint8_t*>(frame.constData()), static_cast<std::size_t>(frame.size())});
    if (!decoded) {
        return std::nullopt;
    }
    return LocalMessage{decoded->message, decoded->wParam, decoded->lParam,
                        QString::fromStdString(decoded->path)};
}

QString localMessageSocketPath(const QString& runtimeFolder) {
    return runtimeFolder + QLatin1Char('/') + QString::fromLatin1(kDesktopSocketName);
}

// The message number selects the rule, then the sender is compared. For a program run by uid 1000,
// 2025 is accepted from 1000 but not from 0, and 10201 from 0 but not from 1000.
bool isLocalMessageAllowed(std::uint32_t message, unsigned senderUid, unsigned ownUid) {
    switch (message) {
    case kShowWindowMessage:
    case kMountFileMessage:
        return senderUid == ownUid;
    case kQuitMessage:
        return senderUid == 0;
    default:
        return false;
    }
}

// One accepted connection. The notifier and timer callbacks hold a raw pointer to it, so it may be
// deleted only after both are silenced, as dropPeer does.
struct LocalMessageServer::Peer {
    int fd = -1;
    unsigned uid = 0;
    QByteArray frame;
    QSocketNotifier* notifier = nullptr;
    QTimer* timer = nullptr;
};

LocalMessageServer::LocalMessageServer(QObject* parent) : QObject(parent) {}

LocalMessageServer::~LocalMessageServer() {
    close();
}

// Closes the current socket first, so a failed call leaves the server not listening, even if it
// was before.
bool LocalMessageServer::listen(const QString& path) {
    close();
    const QByteArray bytes = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Keeps one byte of sun_path free; the address was zeroed, so that byte ends the string.
    if (bytes.isEmpty() || static_cast<std::size_t>(bytes.size()) >= sizeof address.sun_path) {
        m_error = path + QStringLiteral(": the path is too long for a socket");
        return false;
    }
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const QFileInfo info(path);
    std::string problem;
    // Must precede the unlink below, so that a link or another user's entry is refused rather than
    // removed.
    if (!isOwnEntryOrAbsent(QFile::encodeName(info.path()).toStdString(),
                            QFile::encodeName(info.fileName()).toStdString(), ::geteuid(), problem)) {
        m_error = QString::fromLocal8Bit(problem.c_str());
        return false;
    }
    (void)::unlink(bytes.constData()); // a socket a program that ended left behind
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The tests stop at the first failing call, so errno belongs to that call; it is read before
    // ::close could change it.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        m_error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalMessageServer::onAcceptable);
    return true;
}

// Can be called repeatedly. The notifier goes before its descriptor is closed, and the socket file
// is removed only if this object had bound it.
void LocalMessageServer::close() {
    while (!m_peers.isEmpty()) {
        dropPeer(m_peers.front());
    }
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        (void)::unlink(QFile::encodeName(m_path).constData());
        m_path.clear();
    }
}

void LocalMessageServer::onAcceptable() {
    // Takes every waiting connection in one go; the non-blocking listening socket ends the loop
    // with an error once none is left.
    for (;;) {
        int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return; // EAGAIN: all taken
        }
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
            m_peers.size() >= kMaxPeers) {
            ::close(fd);
            continue;
        }
        auto* peer = new Peer;
        peer->fd = fd;
        peer->uid = credentials.uid;
        peer->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        peer->timer = new QTimer(this);
        peer->timer->setSingleShot(true);
        connect(peer->notifier, &QSocketNotifier::activated, this, [this, peer] { onPeerReadable(peer); });
        // A sender that connects and says nothing is dropped.
        connect(peer->timer, &QTimer::timeout, this, [this, peer] { dropPeer(peer); });
        peer->timer->start(kPeerTimeoutMs);
        m_peers.push_back(peer);
    }
}

void LocalMessageServer::onPeerReadable(Peer* peer) {
    // One byte more than the longest frame, so that an oversized one shows. The stored frame never
    // exceeds the limit between calls, so room is at least 1 and a recv result of 0 can only mean
    // that the sender closed.
    char buffer[kFrameSize + kMaxPathBytes + 1];
    const auto room = sizeof buffer - static_cast<std::size_t>(peer->frame.size());
    ssize_t n = ::recv(peer->fd, buffer, room, 0);
    // Nothing is lost here: the notifier fires again when data is there.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n < 0) {
        dropPeer(peer);
        return;
    }
    if (n > 0) {
        peer->frame.append(buffer, static_cast<qsizetype>(n));
        if (peer->frame.size() > kFrameSize + kMaxPathBytes) {
            dropPeer(peer); // longer than any frame
        }
        return;
    }
    // The sender closed: the frame is complete.
    auto message = decodeLocalMessage(peer->frame);
    // Copied out because dropPeer deletes the peer. Dropping it before the signals also means a
    // slot that closes the server does not meet this peer again.
    unsigned uid = peer->uid;
    dropPeer(peer);
    if (!message || !isLocalMessageAllowed(message->message, uid, static_cast<unsigned>(::geteuid()))) {
        return;
    }
    emit messageReceived(message->message, message->wParam, message->lParam);
    if (message->message == kShowWindowMessage) {
        emit showRequested();
    } else if (message->message == kMountFileMessage) {
        emit mountRequested(message->path);
    } else if (message->message == kQuitMessage) {
        emit quitRequested();
    }
}

void LocalMessageServer::dropPeer(Peer* peer) {
    m_peers.removeOne(peer);
    // This often runs inside a signal of the notifier or timer, so neither may be deleted
    // directly. Disabling them now keeps a later activation from reaching the deleted peer or the
    // closed descriptor.
    peer->notifier->setEnabled(false);
    peer->notifier->deleteLater();
    peer->timer->stop();
    peer->timer->deleteLater();
    ::close(peer->fd);
    delete peer;
}

UserSendResult sendLocalFrame(const QString& socketPath, const QByteArray& frame, unsigned listenerUid) {
    return sendToUserListener(QFile::encodeName(socketPath).toStdString(), listenerUid,
                              std::span(reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                        static_cast<std::size_t>(frame.size())));
}

UserSendResult sendLocalMessage(const QString& socketPath, std::uint32_t message, unsigned listenerUid) {
    // This form carries no path, so the frame is just the fixed part.
    const auto frame = encodeLocalMessage(message);
    return sendLocalFrame(socketPath, QByteArray(reinterpret_cast<const char*>(frame.data()), kFrameSize),
                          listenerUid);
}

} // namespace vx::platform
