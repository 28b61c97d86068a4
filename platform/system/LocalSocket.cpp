/*
 * Blocking stream connections between processes of one machine, with errors returned as values.
 * Both classes turn a path or an abstract name into a sockaddr_un through the same two helpers,
 * then hand it to one private routine that creates the descriptor. That routine stores the
 * descriptor in m_fd only after every step has succeeded, so m_fd is either -1 or a usable socket
 * that its object owns and closes. The listener handles one connection per call, from accept to
 * close.
 */
#include "platform/system/LocalSocket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace vx::platform {
namespace {

std::error_code fromErrno() {
    return {errno, std::generic_category()};
}

// An abstract name starts with a NUL byte and is not NUL-terminated, so the address length marks
// its end. With the name "abc" the length is offsetof(sun_path) + 1 + 3; passing the whole
// structure instead would make the trailing zeros part of the name and address another socket.
bool abstractAddress(const std::string& name, sockaddr_un& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

bool pathAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The size test is >= so that one zero byte from the memset stays behind the path as its
    // terminator. An empty path is refused too, and the callers report it with the same
    // filename_too_long.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// False covers both a timeout and a failed poll. A signal restarts the wait with the full timeout.
// A peer that has closed counts as readable, and the following recv then returns 0.
bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, timeoutMs);
    } while (n < 0 && errno == EINTR);
    return n > 0;
}

} // namespace

LocalSocket::LocalSocket(LocalSocket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
    // Without this test a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

LocalSocket::~LocalSocket() {
    close();
}

void LocalSocket::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Drops the current connection first, so after a failed attempt the object is closed rather than
// still connected to the old peer.
std::error_code LocalSocket::connectTo(const void* address, std::size_t length) {
    close();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fromErrno();
    }
    int rc;
    do {
        rc = ::connect(fd, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is saved before close, which may overwrite it.
        auto error = fromErrno();
        ::close(fd);
        return error;
    }
    m_fd = fd;
    return {};
}

std::error_code LocalSocket::connectPath(const std::string& path) {
    sockaddr_un address{};
    if (!pathAddress(path, address)) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    // The full structure size is fine here because a path address ends at its first NUL.
    return connectTo(&address, sizeof address);
}

std::error_code LocalSocket::connectAbstract(const std::string& name) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!abstractAddress(name, address, length)) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    return connectTo(&address, length);
}

std::error_code LocalSocket::sendAll(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // send may take just part of the data, so the loop continues from `done`. MSG_NOSIGNAL
        // turns a vanished peer into EPIPE instead of a SIGPIPE that would end the process.
        ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fromErrno();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// The timeout applies to each wait for more data, not to the whole transfer: a peer that keeps
// sending small pieces can take longer in total. An empty span succeeds without touching the
// socket. After a failure, part of `bytes` may already be overwritten.
std::error_code LocalSocket::receiveAll(std::span<std::uint8_t> bytes, int timeoutMs) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (timeoutMs >= 0 && !waitReadable(m_fd, timeoutMs)) {
            return std::make_error_code(std::errc::timed_out);
        }
        ssize_t n = ::recv(m_fd, bytes.data() + done, bytes.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fromErrno();
        }
        if (n == 0) {
            return std::make_error_code(std::errc::connection_reset);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

LocalListener::~LocalListener() {
    close();
}

void LocalListener::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::error_code LocalListener::listenAbstract(const std::string& name) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!abstractAddress(name, address, length)) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    return listenAt(&address, length);
}

std::error_code LocalListener::listenPath(const std::string& path) {
    sockaddr_un address{};
    if (!pathAddress(path, address)) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    return listenAt(&address, sizeof address);
}

// Binding to a path that already exists fails with EADDRINUSE; nothing here removes an old socket
// file, neither before bind nor in close().
std::error_code LocalListener::listenAt(const void* address, std::size_t length) {
    close();
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fromErrno();
    }
    if (::bind(fd, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length)) != 0 ||
        ::listen(fd, 4) != 0) {
        auto error = fromErrno();
        ::close(fd);
        return error;
    }
    m_fd = fd;
    return {};
}

// The timeout applies to the wait for a connection and again to each wait for data. senderUid is
// set before the data is read, so it is valid even when the read then fails, and it stays
// untouched if accepting or the credential query fails.
std::error_code LocalListener::acceptAndRead(std::span<std::uint8_t> bytes, int timeoutMs,
                                             unsigned& senderUid) {
    if (!waitReadable(m_fd, timeoutMs)) {
        return std::make_error_code(std::errc::timed_out);
    }
    int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return fromErrno();
    }
    // The kernel records these credentials when the peer connects, so the uid does not depend on
    // anything in the message.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        auto error = fromErrno();
        ::close(fd);
        return error;
    }
    senderUid = credentials.uid;
    std::size_t done = 0;
    std::error_code error;
    while (done < bytes.size()) {
        if (!waitReadable(fd, timeoutMs)) {
            error = std::make_error_code(std::errc::timed_out);
            break;
        }
        ssize_t n = ::recv(fd, bytes.data() + done, bytes.size() - done, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            error = n == 0 ? std::make_error_code(std::errc::connection_reset) : fromErrno();
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return error;
}

} // namespace vx::platform
