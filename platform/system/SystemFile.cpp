/*
 * Wraps POSIX descriptors, mappings and path calls in owning types and free functions, most of
 * which report failure as an error_code taken from errno. An `out` parameter is filled only after
 * the last step that can fail, so an error leaves the caller's object as it was. Replacing a file
 * means writing and flushing a temporary beside it, renaming that over it and flushing the folder:
 * writeFileAtomically does all of this, while createPrivateFile and commitPrivateFile leave the
 * writing and flushing in between to the caller. The temporaries share one name prefix, by which
 * removeStaleTemporaries finds leftovers.
 */
#include "platform/system/SystemFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vx::platform {

namespace {

// Must run straight after the failed call: a later one, even close, may overwrite errno.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// "a/b" gives "a", "/b" gives "/" rather than an empty string, and a bare "b" gives ".", so the
// result can be opened as a folder.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rename changes the folder's entries, not the file, so it is sure to survive a crash only once
// the folder itself has been synced.
std::error_code syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    std::error_code result;
    if (::fsync(fd) != 0) {
        result = lastError();
    }
    ::close(fd);
    return result;
}

} // namespace

// The source is left at -1, so its destructor closes nothing and the descriptor keeps one owner.
FileHandle::FileHandle(FileHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor and keep nothing.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileHandle::~FileHandle() {
    close();
}

std::error_code FileHandle::openRead(const std::string& path, FileHandle& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    out = FileHandle(fd);
    return {};
}

std::error_code FileHandle::openReadOwnedLike(const std::string& path, const std::string& ownerOf,
                                              FileHandle& out) {
    // stat follows links, so the owner compared is that of the file `ownerOf` leads to.
    struct stat owner {};
    if (::stat(ownerOf.c_str(), &owner) != 0) {
        return lastError();
    }
    // O_NONBLOCK: a FIFO planted at the name must not hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    // From here the handle owns fd, so the refusals below close it on return. Type and owner are
    // read from the open descriptor, not from the name again, so they describe the very file that
    // will be read even if the name is replaced meanwhile.
    FileHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return lastError();
    }
    if (!S_ISREG(st.st_mode)) {
        return {EINVAL, std::generic_category()};
    }
    if (st.st_uid != owner.st_uid) {
        return {EPERM, std::generic_category()};
    }
    out = std::move(file);
    return {};
}

std::error_code FileHandle::createWrite(const std::string& path, FileHandle& out) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return lastError();
    }
    out = FileHandle(fd);
    return {};
}

std::error_code FileHandle::size(std::uint64_t& out) const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        return lastError();
    }
    out = static_cast<std::uint64_t>(st.st_size);
    return {};
}

std::error_code FileHandle::resize(std::uint64_t length) const {
    // off_t is signed: a larger length would turn negative in the cast below.
    if (length > static_cast<std::uint64_t>(INT64_MAX)) {
        return {EFBIG, std::generic_category()};
    }
    return ::ftruncate(m_fd, static_cast<off_t>(length)) == 0 ? std::error_code{} : lastError();
}

std::error_code FileHandle::writeAll(const void* data, std::size_t size) const {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // write may take fewer bytes than asked: with 10 left and 4 taken, p moves on by 4 and 6
    // remain for the next round. EINTR means nothing was written, so the same call is repeated.
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code FileHandle::readExact(void* data, std::size_t size) const {
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::read(m_fd, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        // read returns 0 at the end of the file, where going on would loop forever. The bytes read
        // so far stay in `data`.
        if (n == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code FileHandle::sync() const {
    return ::fsync(m_fd) == 0 ? std::error_code{} : lastError();
}

void FileHandle::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        // Marks the handle empty, so a second close or the destructor cannot close a number the
        // system has since given to another file.
        m_fd = -1;
    }
}

MappedView::MappedView(MappedView&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
    if (this != &other) {
        unmap();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedView::~MappedView() {
    unmap();
}

std::error_code MappedView::map(const FileHandle& file, std::size_t size, MappedView& out) {
    if (size == 0 || !file.isOpen()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // The mapping outlives the descriptor, so `file` may be closed afterwards. Callers must keep
    // size within the file's length: touching a page wholly beyond its end raises SIGBUS.
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.fd(), 0);
    if (address == MAP_FAILED) {
        return lastError();
    }
    out.unmap();
    out.m_data = static_cast<const std::uint8_t*>(address);
    out.m_size = size;
    return {};
}

void MappedView::unmap() {
    if (m_data != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
        m_data = nullptr;
        m_size = 0;
    }
}

std::error_code statPath(const std::string& path, FileStatus& out, bool followLinks) {
    struct stat st {};
    // isSymlink can come out true only through lstat, as stat describes the link's target.
    const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) {
        return lastError();
    }
    out = FileStatus{};
    out.isDirectory = S_ISDIR(st.st_mode);
    out.isRegular = S_ISREG(st.st_mode);
    out.isSymlink = S_ISLNK(st.st_mode);
    out.writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.mode = st.st_mode;
    out.accessTime = st.st_atim.tv_sec;
    out.accessNanos = static_cast<std::uint32_t>(st.st_atim.tv_nsec);
    out.modifyTime = st.st_mtim.tv_sec;
    out.modifyNanos = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    out.changeTime = st.st_ctim.tv_sec;
    out.changeNanos = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
    return {};
}

std::error_code flushToDisk(std::FILE* file) {
    // fflush hands the stream's buffer to the kernel first; fdatasync covers only what the kernel
    // has, so the reverse order would miss buffered bytes.
    if (std::fflush(file) != 0) {
        return lastError();
    }
    while (::fdatasync(::fileno(file)) != 0) {
        if (errno != EINTR) {
            return lastError();
        }
    }
    return {};
}

std::string temporaryPrefixFor(const std::string& path) {
    return nameOf(path) + ".tmp-";
}

// Best effort: a folder that cannot be opened or an entry that cannot be removed is passed over.
// For "/d/db" it removes the files in /d whose names start with "db.tmp-".
void removeStaleTemporaries(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::string prefix = temporaryPrefixFor(path);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

std::error_code writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                                    std::uint32_t mode) {
    const std::string folder = folderOf(path);
    // mkostemp replaces the six X in place, so `temporary` then holds the real name. It lies in
    // the target's folder because rename cannot cross file systems.
    std::string temporary = folder + "/" + temporaryPrefixFor(path) + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    struct stat existing {};
    // The mask keeps the permission bits and drops the file type: 0100644 becomes 0644. fchmod
    // ignores the umask, so a new file gets exactly the bits of `mode`.
    const mode_t wanted =
        ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : static_cast<mode_t>(mode & 07777);
    std::error_code result;
    if (::fchmod(fd, wanted) != 0) {
        result = lastError();
    }
    const auto* p = bytes.data();
    std::size_t left = bytes.size();
    // A set result ends the loop, so nothing is written after a failed fchmod, and a failed write
    // falls through to the shared cleanup. EINTR leaves result unset and repeats the write.
    while (!result && left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno != EINTR) {
                result = lastError();
            }
            continue;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (!result && ::fsync(fd) != 0) {
        result = lastError();
    }
    if (::close(fd) != 0 && !result) {
        result = lastError();
    }
    if (!result && ::rename(temporary.c_str(), path.c_str()) != 0) {
        result = lastError();
    }
    if (result) {
        ::unlink(temporary.c_str());
        return result;
    }
    // The new contents are already in place here, so an error means only that the rename may not
    // survive a crash.
    return syncFolder(folder);
}

// Traced for "/a//b": partial starts as "/", "a" makes "/a", the empty part between the slashes is
// skipped, and "b" makes "/a/b". Folders made before a failure stay.
std::error_code createDirectories(const std::string& path, std::uint32_t mode) {
    if (path.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::string partial;
    std::size_t start = 0;
    if (path[0] == '/') {
        partial = "/";
        start = 1;
    }
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            if (!partial.empty() && partial.back() != '/') {
                partial += '/';
            }
            partial += path.substr(start, end - start);
            if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
                return lastError();
            }
        }
        start = end + 1;
    }
    // mkdir reports EEXIST for a plain file too, so the end of the path is checked to be a folder.
    // A link to a folder passes.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return lastError();
    }
    return S_ISDIR(st.st_mode) ? std::error_code{} : std::make_error_code(std::errc::not_a_directory);
}

std::error_code createFileBeneath(const std::string& base, const std::vector<std::string>& components,
                                  FileHandle& out) {
    if (components.empty()) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // The names are checked before anything is created, so a refusal leaves no folders behind. A
    // NUL inside a name would cut it short in c_str, and a different name than the one checked
    // would be opened.
    for (const auto& c : components) {
        if (c.empty() || c == "." || c == ".." || c.find('/') != std::string::npos ||
            c.find('\0') != std::string::npos) {
            return std::make_error_code(std::errc::invalid_argument);
        }
    }
    int dirFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        return lastError();
    }
    // Descends one folder per round: for {"a", "b", "f"} it enters a and b and leaves f to the
    // open below. Each step starts from a descriptor, so renaming a folder already entered cannot
    // redirect the rest.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const char* name = components[i].c_str();
        if (::mkdirat(dirFd, name, 0777) != 0 && errno != EEXIST) {
            const auto error = lastError();
            ::close(dirFd);
            return error;
        }
        // EEXIST does not tell what has the name; O_DIRECTORY and O_NOFOLLOW settle it here by
        // refusing a file or a link.
        const int next = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const auto error = lastError();
        ::close(dirFd);
        if (next < 0) {
            return error;
        }
        dirFd = next;
    }
    const int fd = ::openat(dirFd, components.back().c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    const auto error = lastError();
    ::close(dirFd);
    if (fd < 0) {
        return error;
    }
    out = FileHandle::adopt(fd);
    return {};
}

FileLock::~FileLock() {
    if (m_fd >= 0) {
        ::close(m_fd); // closing the only descriptor drops the flock
    }
}

std::error_code FileLock::lock(const std::string& lockPath, std::uint32_t mode) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) {
        return lastError();
    }
    // A signal may interrupt the wait, which then starts again. The descriptor stays in a local
    // until the lock is held, so an earlier lock of this object is given up only afterwards.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const auto error = lastError();
            ::close(fd);
            return error;
        }
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
    return {};
}

std::string modulePath(const void* address) {
    if (address != nullptr) {
        Dl_info info{};
        // For the main program dladdr may give the name it was started by, which can be relative.
        // Only an absolute path is accepted; otherwise the link in /proc supplies the program's
        // path.
        if (::dladdr(address, &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] == '/') {
            return info.dli_fname;
        }
    }
    char buffer[PATH_MAX];
    // readlink adds no terminating NUL, so the string's length comes from n.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return {};
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::error_code createPrivateFile(const std::string& path, bool replace, FileHandle& out, std::string& made) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (!replace) {
        const int fd = ::open(path.c_str(), kFlags, 0600);
        if (fd < 0) {
            return lastError();
        }
        out = FileHandle(fd);
        made = path;
        return {};
    }
    // mkostemp opens its random name with O_CREAT|O_EXCL and mode 0600, which never follows
    // a link at that name either.
    std::string candidate = folderOf(path) + "/" + temporaryPrefixFor(path) + "XXXXXX";
    const int fd = ::mkostemp(candidate.data(), O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    out = FileHandle(fd);
    made = std::move(candidate);
    return {};
}

std::error_code commitPrivateFile(const std::string& made, const std::string& path) {
    // Equal names mean the file was created at its final place, so there is nothing to rename.
    if (made == path) {
        return {};
    }
    if (::rename(made.c_str(), path.c_str()) != 0) {
        return lastError();
    }
    return syncFolder(folderOf(path));
}

std::FILE* openNewPrivateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    // On success the stream owns fd and fclose closes it; on failure fdopen leaves it open, so it
    // is closed here.
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

} // namespace vx::platform
