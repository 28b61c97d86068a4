/*
 * Wraps Unix stream sockets so that a failure comes back as an error code and a descriptor has one
 * owner. A client connects by path, then moves whole buffers through loops that carry on after
 * short transfers and interrupted calls. A listener clears a stale socket file, binds with narrow
 * rights, widens them, and hands each accepted connection over as a socket that closes itself. In
 * both classes -1 in m_fd means "nothing open", which lets close run twice. Ending a blocked
 * thread takes two steps: shutdown wakes it, and close follows once it has left the call.
 */
#include "platform/system/UnixSocket.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx::platform {
namespace {

// Reads errno, so it has to run before any other call that may change it; the callers below take
// the error first and close the descriptor after.
std::error_code lastError() {
    // A socket with a time limit reports its expiry as "try again".
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        return std::make_error_code(std::errc::timed_out);
    }
    return {errno, std::generic_category()};
}

// Splits the milliseconds into seconds and microseconds: 1500 becomes 1 s and 500 * 1000 = 500000
// us. The limit counts for each blocking call, so a loop of several sends or receives can last
// longer in total.
bool setTimeLimit(int fd, int timeoutMs) {
    const timeval limit{timeoutMs / 1000, static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

bool makeAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The terminating zero must fit as well: with the 108 bytes Linux gives sun_path, the longest
    // path is 107 characters. An empty path is refused because Linux would read it as something
    // other than a file name.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

UnixSocket::~UnixSocket() {
    close();
}

UnixSocket::UnixSocket(UnixSocket&& other) noexcept : m_fd(other.m_fd) {
    // The source gives up the descriptor, or its destructor would close the one that now lives
    // here.
    other.m_fd = -1;
}

UnixSocket& UnixSocket::operator=(UnixSocket&& other) noexcept {
    // Without this test a move onto itself would close the descriptor and then keep nothing.
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

// Fills `out` only on success; a connection it held before is closed by the move assignment. On
// every failure after the socket was made, the new descriptor is closed here.
std::error_code UnixSocket::connect(const std::string& path, UnixSocket& out, int timeoutMs) {
    sockaddr_un address{};
    if (!makeAddress(path, address)) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return lastError();
    }
    // The send limit also bounds the wait in connect (Linux: a full listen queue).
    if (timeoutMs > 0 && !setTimeLimit(fd, timeoutMs)) {
        auto error = lastError();
        ::close(fd);
        return error;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        auto error = lastError();
        ::close(fd);
        return error;
    }
    out = UnixSocket(fd);
    return {};
}

// On an error part of the bytes may already have gone out, and the caller is not told how many, so
// the stream cannot be resumed at a message boundary. An empty span succeeds without a system
// call.
std::error_code UnixSocket::sendAll(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a vanished reader into an EPIPE error; otherwise SIGPIPE would end
        // the process by default.
        ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        // A stream may take less than offered: if 6 of 10 bytes went, the next round sends the
        // last 4.
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return {};
}

std::error_code UnixSocket::receiveAll(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t got = ::recv(m_fd, bytes.data(), bytes.size(), 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        // The span is not empty here, so 0 can only mean the end of the stream, even halfway
        // through the expected bytes.
        if (got == 0) {
            return std::make_error_code(std::errc::connection_aborted);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
    return {};
}

// Use `out` only on success: the ids are written before the group list is asked for, and that
// second question can still fail.
std::error_code UnixSocket::peerCredentials(PeerCredentials& out) const {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return lastError();
    }
    out.pid = credentials.pid;
    out.uid = credentials.uid;
    out.gid = credentials.gid;
    // The groups the peer process really had when it connected (not what /etc/group says
    // its user should have): a caller that dropped its groups does not get them back here.
    std::vector<gid_t> groups(64);
    // Starts with room for 64 groups (256 bytes). For a peer with 100, the kernel answers ERANGE
    // and puts 400 into `bytes`; the vector grows to 100 and the next call fits.
    for (;;) {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (::getsockopt(m_fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            break;
        }
        // ERANGE without a larger size would repeat the same call forever, so it ends the loop as
        // an error.
        if (errno != ERANGE || bytes <= groups.size() * sizeof(gid_t)) {
            return lastError();
        }
        groups.resize(bytes / sizeof(gid_t));
    }
    out.groups.assign(groups.begin(), groups.end());
    return {};
}

// Keeps the descriptor open on purpose: closing it while another thread still uses it would free
// its number for an unrelated file.
void UnixSocket::shutdown() {
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
    }
}

void UnixSocket::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

UnixListener::~UnixListener() {
    close();
}

std::error_code UnixListener::listen(const std::string& path, std::uint32_t gid, std::uint32_t mode) {
    sockaddr_un address{};
    if (!makeAddress(path, address)) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    struct stat existing {};
    // lstat looks at the entry itself, so a symbolic link counts as something other than a socket
    // and is left alone.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            return std::make_error_code(std::errc::file_exists);
        }
        UnixSocket probe;
        // No error from connect means somebody is listening. The probe connection closes at the
        // end of this block.
        if (!UnixSocket::connect(path, probe)) {
            return std::make_error_code(std::errc::address_in_use);
        }
        ::unlink(path.c_str());
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return lastError();
    }
    // bind creates the file with the process umask: make it owner-only until the group and
    // mode are set, so no one outside the group can connect in between.
    mode_t previous = ::umask(0177);
    // With the mask 0177 the socket file starts as 0777 & ~0177 = 0600. The mask belongs to the
    // whole process, so it is put back at once, whether bind worked or not.
    int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::umask(previous);
    if (bound != 0) {
        auto error = lastError();
        ::close(fd);
        return error;
    }
    // Listening comes last: until then a connect is refused, so no client gets in before group and
    // mode are final. Giving the file to user 0 needs a root process.
    if (::chown(path.c_str(), 0, gid) != 0 || ::chmod(path.c_str(), mode) != 0 || ::listen(fd, 8) != 0) {
        auto error = lastError();
        ::close(fd);
        ::unlink(path.c_str());
        return error;
    }
    // Set only after full success, so close never removes a file that this object did not bind.
    m_fd = fd;
    m_path = path;
    return {};
}

std::error_code UnixListener::accept(UnixSocket& out) {
    for (;;) {
        int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            out = UnixSocket(fd);
            return {};
        }
        // An interrupted call, or a client that left while queued, is no failure of the listener.
        // Any other error goes to the caller, including the one after shutdown, which is how an
        // accept loop ends.
        if (errno != EINTR && errno != ECONNABORTED) {
            return lastError();
        }
    }
}

void UnixListener::shutdown() {
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
    }
}

// The file is removed only while the descriptor is open, so a second call cannot delete the socket
// of a later listener at the same path.
void UnixListener::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        ::unlink(m_path.c_str());
    }
}

std::error_code lookupGroupId(const std::string& name, std::uint32_t& gid) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    // getgrnam_r returns its error number instead of setting errno, and reports an unknown name as
    // 0 with a null result. The strings of `entry` point into `buffer`, so only the number is
    // taken out.
    int error = ::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (error != 0) {
        return {error, std::generic_category()};
    }
    if (found == nullptr) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    gid = found->gr_gid;
    return {};
}

} // namespace vx::platform
