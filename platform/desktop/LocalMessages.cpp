#include "platform/desktop/LocalMessages.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx::platform {
namespace {

constexpr int kFrameSize = static_cast<int>(kLocalMessageFrameSize);
constexpr int kPeerTimeoutMs = 2000;
constexpr int kMaxPeers = 16;

bool abstractAddress(const QString& name, sockaddr_un& address, socklen_t& length) {
    QByteArray bytes = name.toUtf8();
    address = {};
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || static_cast<std::size_t>(bytes.size()) + 1 > sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + 1, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(bytes.size()));
    return true;
}

} // namespace

std::optional<LocalMessage> decodeLocalMessage(const QByteArray& frame) {
    return vx::decodeLocalMessage(
        {reinterpret_cast<const std::uint8_t*>(frame.constData()), static_cast<std::size_t>(frame.size())});
}

QString localMessageSocketName() {
    QByteArray configured = qgetenv("VAULTEX_DESKTOP_SOCKET");
    return configured.isEmpty() ? QString::fromLatin1(kDesktopWindowTitle)
                                : QString::fromLocal8Bit(configured);
}

bool isLocalMessageAllowed(std::uint32_t message, unsigned senderUid, unsigned ownUid) {
    switch (message) {
    case kShowWindowMessage:
        return senderUid == ownUid;
    case kQuitMessage:
        return senderUid == 0;
    default:
        return false;
    }
}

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

bool LocalMessageServer::listen(const QString& name) {
    close();
    sockaddr_un address{};
    socklen_t length = 0;
    if (!abstractAddress(name, address, length)) {
        m_error = QStringLiteral("socket name too long or empty");
        return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(fd, 8) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalMessageServer::onAcceptable);
    return true;
}

void LocalMessageServer::close() {
    while (!m_peers.isEmpty()) {
        dropPeer(m_peers.front());
    }
    delete m_notifier;
    m_notifier = nullptr;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void LocalMessageServer::onAcceptable() {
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
    char buffer[kFrameSize];
    ssize_t n = ::recv(peer->fd, buffer, static_cast<std::size_t>(kFrameSize - peer->frame.size()), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
    }
    if (n <= 0) {
        dropPeer(peer);
        return;
    }
    peer->frame.append(buffer, static_cast<qsizetype>(n));
    if (peer->frame.size() < kFrameSize) {
        return;
    }
    auto message = decodeLocalMessage(peer->frame);
    unsigned uid = peer->uid;
    dropPeer(peer);
    if (!message || !isLocalMessageAllowed(message->message, uid, static_cast<unsigned>(::geteuid()))) {
        return;
    }
    emit messageReceived(message->message, message->wParam, message->lParam);
    if (message->message == kShowWindowMessage) {
        emit showRequested();
    } else if (message->message == kQuitMessage) {
        emit quitRequested();
    }
}

void LocalMessageServer::dropPeer(Peer* peer) {
    m_peers.removeOne(peer);
    peer->notifier->setEnabled(false);
    peer->notifier->deleteLater();
    peer->timer->stop();
    peer->timer->deleteLater();
    ::close(peer->fd);
    delete peer;
}

LocalSendResult sendLocalMessage(std::uint32_t message, bool sameUserOnly, const QString& name) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!abstractAddress(name, address, length)) {
        return LocalSendResult::Failed;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return LocalSendResult::Failed;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        int error = errno;
        ::close(fd);
        return error == ECONNREFUSED || error == ENOENT ? LocalSendResult::NobodyListening
                                                        : LocalSendResult::Failed;
    }
    if (sameUserOnly) {
        // The listener's credentials as of its listen().
        ucred credentials{};
        socklen_t credentialsLength = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &credentialsLength) != 0 ||
            credentials.uid != ::geteuid()) {
            ::close(fd);
            return LocalSendResult::OtherUser;
        }
    }
    auto frame = encodeLocalMessage(message);
    std::size_t done = 0;
    while (done < frame.size()) {
        ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return LocalSendResult::Failed;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return LocalSendResult::Sent;
}

} // namespace vx::platform
