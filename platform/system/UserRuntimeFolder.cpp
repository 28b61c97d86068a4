/*
 * Picks and prepares a per-user folder, finds the sockets that users' programs keep in such
 * folders, and sends one message to such a socket. Ownership is the thread through all of it: a
 * folder, a socket file and finally the listening process must each belong to the uid in question.
 * Choosing a folder and scanning for sockets use the same two name patterns, so a change to one
 * side must be made to the other. Problems come back as text or as a result value, and links are
 * not followed at the checked entry itself.
 */
#include "platform/system/UserRuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx::platform {
namespace {

// lstat describes a link rather than its target, so a link to a folder of the user's own does not
// pass.
bool isDirectoryOf(const std::string& path, unsigned uid) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid;
}

// Makes the folder if needed, then opens it and checks owner and mode through the descriptor. Both
// checks and the chmod thus act on one and the same folder, even if the name is exchanged
// meanwhile.
RuntimeFolder ensureFolder(const std::string& path, unsigned uid) {
    // An existing entry is no error yet: it may be the user's folder from an earlier start, and
    // the steps below decide that.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return {{}, "The folder " + path + " cannot be made: " + std::strerror(errno)};
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Kept in a variable because building the message may itself change errno.
        const int error = errno;
        // O_NOFOLLOW and O_DIRECTORY make the open fail with one of these two codes for a link or
        // a plain file.
        if (error == ELOOP || error == ENOTDIR) {
            return {{}, "The folder " + path + " is a link or a file, not a folder of your own."};
        }
        return {{}, "The folder " + path + " cannot be opened: " + std::strerror(error)};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != uid) {
        ::close(fd);
        return {{}, "The folder " + path + " belongs to another user (" + std::to_string(info.st_uid) + ")."};
    }
    // 077 covers the bits of group and others: 0755 & 077 leaves 055 and is narrowed, while 0700
    // leaves 0 and stays as it is.
    if ((info.st_mode & 077) != 0) {
        (void)::fchmod(fd, 0700);
    }
    ::close(fd);
    return {path, {}};
}

// The uid a folder name stands for: all digits after `prefix`.
bool uidFromName(const std::string& name, const std::string& prefix, unsigned& uid) {
    // There must be at least one digit after the prefix, and at most nine: 999999999 still fits an
    // unsigned, so the sum below cannot overflow.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.size() - prefix.size() > 9) {
        return false;
    }
    unsigned value = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return false;
        }
        // For "vaultex-runtime-1000" the digits start at index 16 and the value grows 1, 10, 100,
        // 1000.
        value = value * 10 + static_cast<unsigned>(name[i] - '0');
    }
    uid = value;
    return true;
}

// Adds the socket in `folder` when the folder and the socket belong to `uid`.
void addSocket(const std::string& folder, unsigned uid, std::vector<DesktopSocket>& out) {
    if (!isDirectoryOf(folder, uid)) {
        return;
    }
    const std::string path = folder + "/" + kDesktopSocketName;
    struct stat info {};
    // The socket needs its own owner check: the name in the user's folder might be a link or some
    // other kind of file.
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == uid) {
        out.push_back({path, uid});
    }
}

// Takes every entry of `root` whose name gives a uid. With `below` empty that entry is itself the
// socket's folder; otherwise the folder is one level deeper and both levels must belong to the
// uid. A root that cannot be opened adds nothing and is not reported.
void scan(const std::string& root, const std::string& prefix, const std::string& below,
          std::vector<DesktopSocket>& out) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root.c_str()), &::closedir);
    if (!dir) {
        return;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        unsigned uid = 0;
        const std::string name = entry->d_name;
        // Drops "." and ".." too, as they are not digits.
        if (!uidFromName(name, prefix, uid)) {
            continue;
        }
        const std::string folder = root + "/" + name;
        if (below.empty()) {
            addSocket(folder, uid, out);
        } else if (isDirectoryOf(folder, uid)) {
            addSocket(folder + "/" + below, uid, out);
        }
    }
}

} // namespace

RuntimeFolder userRuntimeFolder(const char* xdgRuntimeDir, const std::string& fallbackRoot, unsigned uid) {
    // An absolute path is required, as a relative one would depend on the current directory and
    // two starts could end up in different folders.
    if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] == '/' && isDirectoryOf(xdgRuntimeDir, uid)) {
        return ensureFolder(std::string(xdgRuntimeDir) + "/" + kRuntimeSubfolder, uid);
    }
    // No runtime folder of this user's (unset, or inherited from another user by su).
    return ensureFolder(fallbackRoot + "/" + kFallbackFolderPrefix + std::to_string(uid), uid);
}

// Uses the effective uid, since that is the user to whom the kernel assigns the files this process
// creates.
RuntimeFolder ownRuntimeFolder() {
    return userRuntimeFolder(std::getenv("XDG_RUNTIME_DIR"), kFallbackRoot, ::geteuid());
}

// `error` is set only when the answer is false. An entry that cannot be examined for a reason
// other than absence counts as a failure, not as absent.
bool isOwnEntryOrAbsent(const std::string& folder, const std::string& name, unsigned uid,
                        std::string& error) {
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        error = path + " is a link.";
        return false;
    }
    if (info.st_uid != uid) {
        error = path + " belongs to another user (" + std::to_string(info.st_uid) + ").";
        return false;
    }
    return true;
}

std::vector<DesktopSocket> findDesktopSockets(const std::string& userRuntimeRoot,
                                              const std::string& fallbackRoot) {
    std::vector<DesktopSocket> sockets;
    // The empty prefix means the whole name is the uid: "1000" leads to the folder
    // "/run/user/1000/vaultex" when the root is "/run/user".
    scan(userRuntimeRoot, "", kRuntimeSubfolder, sockets);
    if (!fallbackRoot.empty()) {
        scan(fallbackRoot, kFallbackFolderPrefix, "", sockets);
    }
    return sockets;
}

// Connects, asks the kernel who is listening, and only then sends, so another user's process at
// that path gets no byte of the frame.
UserSendResult sendToUserListener(const std::string& path, unsigned uid,
                                  std::span<const std::uint8_t> frame) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Leaves room for the terminating zero, which the zeroed address already holds because only
    // the path's own characters are copied.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return UserSendResult::Failed;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return UserSendResult::Failed;
    }
    // Non-blocking: a Unix stream connect either completes at once or fails with EAGAIN
    // when the listener's backlog is full; nobody can hold the sender.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(fd);
        // Refused means a socket file that nobody listens on, ENOENT that there is no file; both
        // mean that no program is running there. The rest, such as a full backlog, is a failure.
        return error == ECONNREFUSED || error == ENOENT ? UserSendResult::NobodyListening
                                                        : UserSendResult::Failed;
    }
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.uid != uid) {
        ::close(fd);
        return UserSendResult::OtherUser;
    }
    std::size_t done = 0;
    while (done < frame.size()) {
        // A full buffer gives EAGAIN here and ends in Failed, possibly after part of the frame was
        // sent. The close that follows then shows the listener an early end of the stream.
        const ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return UserSendResult::Failed;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return UserSendResult::Sent;
}

} // namespace vx::platform
