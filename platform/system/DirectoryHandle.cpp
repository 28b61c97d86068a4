/*
 * Reads and changes directory entries through an open directory descriptor instead of through full
 * paths. A handle is filled by open, openParent or openChild, and its descriptor is then the base
 * for the calls that take an entry name. Those methods refuse anything but a single plain
 * component with EINVAL before touching the disk, and report failures as errno values. New links
 * and files are built under a temporary name and renamed into place, while openForOverwrite passes
 * a checked descriptor to an OverwriteFile, which owns it from then on.
 */
#include "platform/system/DirectoryHandle.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vx::platform {
namespace {

// Reads errno at the moment of the call, so it must run before any cleanup that could overwrite
// the value.
std::error_code lastError() {
    return {errno, std::generic_category()};
}
std::error_code errorOf(int code) {
    return {code, std::generic_category()};
}

// FIFOs, sockets and device nodes end up as Other. Missing is not produced here; it is the default
// of PathStatus, which the stat functions hand out for absent entries.
PathKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return PathKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return PathKind::Directory;
    }
    if (S_ISLNK(mode)) {
        return PathKind::Symlink;
    }
    return PathKind::Other;
}

// Device and inode together identify the file. For a symbolic link the size is the length of its
// target text.
PathStatus statusOf(const struct stat& st) {
    PathStatus status;
    status.kind = kindOf(st.st_mode);
    status.size = static_cast<std::uint64_t>(st.st_size);
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    return status;
}

// Names handed to the *at calls must be single components.
bool isPlainName(std::string_view name) {
    // O_NOFOLLOW guards the last component alone, so a slash would let the kernel walk through
    // links on the way, and ".." would climb out of the directory. "a/b" and ".." fail, while ".a"
    // passes.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

int retryClose(int fd) {
    // close() is never retried on Linux: the descriptor is gone even after EINTR.
    return ::close(fd);
}

} // namespace

std::error_code statPath(const std::string& path, PathStatus& out) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // ENOTDIR means that something on the way is not a directory, as with "/a/file/x" when
        // "file" is a regular file, so the path cannot exist either.
        if (errno == ENOENT || errno == ENOTDIR) {
            out = PathStatus{};
            return {};
        }
        return lastError();
    }
    out = statusOf(st);
    return {};
}

// The source is left at -1, which the destructor skips, so one handle alone closes the descriptor.
DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor the handle still needs.
    if (this != &other) {
        if (m_fd >= 0) {
            retryClose(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

DirectoryHandle::~DirectoryHandle() {
    if (m_fd >= 0) {
        retryClose(m_fd);
    }
}

// `out` is assigned on success alone; the assignment closes whatever directory it held before.
std::error_code DirectoryHandle::open(const std::string& path, DirectoryHandle& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    out = DirectoryHandle(fd);
    return {};
}

// Splits the path as text: "/a/b//" gives parent "/a" and name "b", "/b" gives "/" and "b", and
// plain "b" gives "." and "b". `name` is written even when the call then fails.
std::error_code DirectoryHandle::openParent(const std::string& path, DirectoryHandle& out,
                                            std::string& name) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const auto slash = trimmed.rfind('/');
    std::string parent;
    if (slash == std::string::npos) {
        parent = ".";
        name = trimmed;
    } else {
        // With the slash at index 0 the substring would be empty, and an empty path cannot be
        // opened.
        parent = slash == 0 ? "/" : trimmed.substr(0, slash);
        name = trimmed.substr(slash + 1);
    }
    // Catches paths without a usable last component: an empty one, "/" (whose name comes out
    // empty) and "a/..".
    if (!isPlainName(name)) {
        return errorOf(EINVAL);
    }
    // The parent is named by the caller, so links on the way to it are followed.
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    out = DirectoryHandle(fd);
    return {};
}

std::error_code DirectoryHandle::openChild(std::string_view name, DirectoryHandle& out) const {
    if (!isPlainName(name)) {
        return errorOf(EINVAL);
    }
    // A string_view need not end in a zero byte, which the system call relies on, hence the copy.
    const std::string child(name);
    const int fd = ::openat(m_fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    out = DirectoryHandle(fd);
    return {};
}

std::error_code DirectoryHandle::stat(std::string_view name, PathStatus& out) const {
    if (!isPlainName(name)) {
        return errorOf(EINVAL);
    }
    const std::string child(name);
    struct stat st {};
    if (::fstatat(m_fd, child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Only ENOENT counts as missing here, unlike in statPath: the name is one component, so
        // ENOTDIR would mean that the handle itself is not a directory.
        if (errno == ENOENT) {
            out = PathStatus{};
            return {};
        }
        return lastError();
    }
    out = statusOf(st);
    return {};
}

// Each call opens the directory anew, so reading starts at the first entry however often it is
// called. After a read error `names` holds the entries gathered up to that point.
std::error_code DirectoryHandle::list(std::vector<std::string>& names) const {
    names.clear();
    // fdopendir takes ownership of the descriptor it is given, so give it a duplicate.
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        // Saved first, because closing may change errno. The descriptor is closed by hand only on
        // this path; after success closedir does it.
        const std::error_code ec = lastError();
        retryClose(fd);
        return ec;
    }
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before every read so that a value left by other calls is not taken for a read error.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
        errno = 0;
    }
    const std::error_code ec = errno != 0 ? lastError() : std::error_code{};
    ::closedir(dir);
    return ec;
}

std::error_code DirectoryHandle::removeFile(std::string_view name) const {
    if (!isPlainName(name)) {
        return errorOf(EINVAL);
    }
    const std::string child(name);
    // With flags 0 unlinkat acts like unlink and refuses directories.
    return ::unlinkat(m_fd, child.c_str(), 0) == 0 ? std::error_code{} : lastError();
}

std::error_code DirectoryHandle::removeDirectory(std::string_view name) const {
    if (!isPlainName(name)) {
        return errorOf(EINVAL);
    }
    const std::string child(name);
    // AT_REMOVEDIR makes this an rmdir: the directory must already be empty.
    return ::unlinkat(m_fd, child.c_str(), AT_REMOVEDIR) == 0 ? std::error_code{} : lastError();
}

std::error_code DirectoryHandle::readLink(std::string_view name, std::string& target) const {
    if (!isPlainName(name)) {
        return errorOf(EINVAL);
    }
    const std::string child(name);
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlinkat(m_fd, child.c_str(), buffer.data(), buffer.size());
    if (length < 0) {
        return lastError();
    }
    // readlinkat adds no terminating zero, so the returned length is the only mark of where the
    // target ends.
    buffer.resize(static_cast<std::size_t>(length));
    target = std::move(buffer);
    return {};
}

namespace {

// A name beside `name` for a file that is renamed over it once complete.
std::string temporaryName(std::string_view name) {
    // "cfg" becomes ".cfg.new". Staying in the same directory lets the rename replace the entry in
    // one step, and a fixed name lets the next call clear a leftover from an interrupted one.
    return "." + std::string(name) + ".new";
}

} // namespace

// The target is stored as given and need not exist. A directory already at `name` makes the rename
// fail, and the temporary link is then removed.
std::error_code DirectoryHandle::placeLink(const std::string& target, std::string_view name) const {
    if (!isPlainName(name)) {
        return errorOf(EINVAL);
    }
    const std::string child(name);
    const std::string temporary = temporaryName(name);
    (void)::unlinkat(m_fd, temporary.c_str(), 0);
    if (::symlinkat(target.c_str(), m_fd, temporary.c_str()) != 0) {
        return lastError();
    }
    if (::renameat(m_fd, temporary.c_str(), m_fd, child.c_str()) != 0) {
        const std::error_code ec = lastError();
        (void)::unlinkat(m_fd, temporary.c_str(), 0);
        return ec;
    }
    return {};
}

// The old entry stays in place until the new file has its full text, owner and mode. Any failure
// after the file is created removes the temporary file and leaves the old entry as it was.
std::error_code DirectoryHandle::placeFile(std::string_view name, std::string_view text, uid_t uid, gid_t gid,
                                           mode_t mode) const {
    if (!isPlainName(name)) {
        return errorOf(EINVAL);
    }
    const std::string child(name);
    const std::string temporary = temporaryName(name);
    (void)::unlinkat(m_fd, temporary.c_str(), 0);
    const int fd =
        ::openat(m_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return lastError();
    }
    std::error_code ec;
    std::string_view rest = text;
    // write may accept less than it was offered: if 4 of 10 bytes are taken, the next round offers
    // the other 6. Empty text skips the loop and yields an empty file.
    while (!ec && !rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A result of zero sets no errno and would otherwise repeat forever, so it becomes EIO.
        if (written <= 0) {
            ec = written < 0 ? lastError() : errorOf(EIO);
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // The owner comes first because changing it can clear the set-user-ID and set-group-ID bits,
    // which fchmod then sets as asked. fchmod also ignores the umask.
    if (!ec && (::fchown(fd, uid, gid) != 0 || ::fchmod(fd, mode) != 0)) {
        ec = lastError();
    }
    retryClose(fd);
    if (!ec && ::renameat(m_fd, temporary.c_str(), m_fd, child.c_str()) != 0) {
        ec = lastError();
    }
    if (ec) {
        (void)::unlinkat(m_fd, temporary.c_str(), 0);
    }
    return ec;
}

std::error_code DirectoryHandle::openOwnFile(std::string_view name, int flags, mode_t mode, int& fd) const {
    if (!isPlainName(name)) {
        return errorOf(EINVAL);
    }
    const std::string child(name);
    const int opened = ::openat(m_fd, child.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (opened < 0) {
        return lastError();
    }
    struct stat st {};
    // These checks look at the open descriptor, so a later swap of the name cannot change what was
    // checked. A link count above 1 means the same file is also reachable under another name. A
    // failed fstat is reported as EPERM too.
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        retryClose(opened);
        return errorOf(EPERM);
    }
    // Back to blocking I/O: O_NONBLOCK only kept a FIFO in the name's place from blocking the open.
    (void)::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
    fd = opened;
    return {};
}

std::error_code DirectoryHandle::makeWritable() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        return lastError();
    }
    // The mask drops the file type bits and keeps the rest: 0555 becomes 0755, with group and
    // others unchanged.
    return ::fchmod(m_fd, (st.st_mode & 07777) | S_IRWXU) == 0 ? std::error_code{} : lastError();
}

// Works in three steps: pin the entry and check its kind, open it by name for writing, then verify
// that both descriptors reach the same file. `out` keeps its former file unless all of them
// succeed.
std::error_code DirectoryHandle::openForOverwrite(std::string_view name, OverwriteFile& out) const {
    if (!isPlainName(name)) {
        return errorOf(EINVAL);
    }
    const std::string child(name);
    // An O_PATH descriptor pins the entry without needing any right on it.
    const int pathFd = ::openat(m_fd, child.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pathFd < 0) {
        return lastError();
    }
    struct stat pinned {};
    if (::fstat(pathFd, &pinned) != 0) {
        const std::error_code ec = lastError();
        retryClose(pathFd);
        return ec;
    }
    if (!S_ISREG(pinned.st_mode)) {
        retryClose(pathFd);
        return errorOf(S_ISLNK(pinned.st_mode) ? ELOOP : S_ISDIR(pinned.st_mode) ? EISDIR : EINVAL);
    }
    if ((pinned.st_mode & S_IWUSR) == 0) {
        // Through the pinned descriptor, so the right lands on this very file even if the
        // name is swapped meanwhile. A failure shows up as a refused open below.
        char procPath[64];
        std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", pathFd);
        (void)::chmod(procPath, (pinned.st_mode & 07777) | S_IWUSR);
    }
    // An O_PATH descriptor cannot be written through, so the name is opened a second time. The
    // pinned descriptor stays open until then, which keeps its inode number from being reused by a
    // new file.
    const int fd = ::openat(m_fd, child.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Kept because closing pathFd may overwrite errno.
    const int openErrno = errno;
    retryClose(pathFd);
    if (fd < 0) {
        return errorOf(openErrno);
    }
    struct stat opened {};
    // Device and inode must both match, since inode numbers are unique only within one file
    // system.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != pinned.st_dev || opened.st_ino != pinned.st_ino ||
        !S_ISREG(opened.st_mode)) {
        retryClose(fd);
        return errorOf(ESTALE);
    }
    out.close();
    out.m_fd = fd;
    // The size as of opening; writeAt does not update it.
    out.m_size = static_cast<std::uint64_t>(opened.st_size);
    return {};
}

OverwriteFile::OverwriteFile(OverwriteFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_size(std::exchange(other.m_size, 0)) {}

OverwriteFile& OverwriteFile::operator=(OverwriteFile&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

OverwriteFile::~OverwriteFile() {
    close();
}

// Resetting to -1 makes a second call, or the destructor after an explicit close, do nothing.
void OverwriteFile::close() {
    if (m_fd >= 0) {
        retryClose(m_fd);
        m_fd = -1;
    }
}

// Each pwrite names its own offset, so the descriptor's file position plays no part. Writing past
// size() lengthens the file, so a caller that wants to stay in place keeps position + length
// within it.
std::error_code OverwriteFile::writeAt(std::uint64_t position, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::pwrite(m_fd, data, length, static_cast<off_t>(position));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        if (written == 0) {
            return errorOf(EIO);
        }
        // Pointer, remaining length and position move together, so a short write resumes at the
        // first byte not yet written.
        data += written;
        length -= static_cast<std::size_t>(written);
        position += static_cast<std::uint64_t>(written);
    }
    return {};
}

// pwrite can succeed with the data only in the page cache, so a disk error may first show up here.
std::error_code OverwriteFile::flush() {
    return ::fsync(m_fd) == 0 ? std::error_code{} : lastError();
}

} // namespace vx::platform
