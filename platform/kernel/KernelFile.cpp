#include "platform/kernel/KernelFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vx::kernel {

namespace {

std::error_code errnoCode(int error) {
    return {error, std::generic_category()};
}

// Returns the descriptor, or -errno.
int openPlain(const std::string& path, int flags) {
    int fd = ::open(path.c_str(), flags, 0600);
    return fd >= 0 ? fd : -errno;
}

// Opens with the file-system identity of `credentials`. The identity is changed only in a
// thread made for this one open: setfsuid/setfsgid and the raw setgroups system call act
// on the calling thread alone (the C library's setgroups would change every thread), and
// leaving root's fsuid drops the capabilities that bypass file permissions.
int openAs(const std::string& path, int flags, const Credentials& credentials) {
    int result = -EPERM;
    std::thread opener([&] {
        std::vector<gid_t> groups(credentials.groups.begin(), credentials.groups.end());
        if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) {
            result = -errno;
            return;
        }
        ::syscall(SYS_setfsgid, credentials.gid);
        ::syscall(SYS_setfsuid, credentials.uid);
        // Both calls answer the previous value; asking again with an invalid id reads
        // back the one in force, which must be the requested one.
        if (static_cast<std::uint32_t>(::syscall(SYS_setfsgid, -1)) != credentials.gid ||
            static_cast<std::uint32_t>(::syscall(SYS_setfsuid, -1)) != credentials.uid) {
            result = -EPERM;
            return;
        }
        result = openPlain(path, flags);
    });
    opener.join();
    return result;
}

short lockType(FileLock lock) {
    return lock == FileLock::Exclusive ? F_WRLCK : F_RDLCK;
}

// Whether [position, position + length) can be given to the kernel as off_t values.
bool fitsFileOffsets(std::uint64_t position, std::uint64_t length) {
    constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
    return position <= kMax && length <= kMax - position;
}

// A range that does not fit off_t is clamped: from its start to the end and beyond.
struct flock lockRange(FileLock kind, std::uint64_t start, std::uint64_t length) {
    constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
    struct flock lock {};
    lock.l_type = lockType(kind);
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(start < kMax ? start : kMax);
    lock.l_len = length <= kMax - static_cast<std::uint64_t>(lock.l_start) ? static_cast<off_t>(length) : 0;
    return lock;
}

} // namespace

KernelFile::KernelFile(KernelFile&& other) noexcept {
    *this = std::move(other);
}

KernelFile& KernelFile::operator=(KernelFile&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_directFd = std::exchange(other.m_directFd, -1);
        m_directMemoryAlign = std::exchange(other.m_directMemoryAlign, 0);
        m_directOffsetAlign = std::exchange(other.m_directOffsetAlign, 0);
        m_lock = std::exchange(other.m_lock, FileLock::None);
    }
    return *this;
}

KernelFile::~KernelFile() {
    close();
}

std::error_code KernelFile::open(std::string_view path, const FileOpenOptions& options,
                                 const Credentials* credentials) {
    close();
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
        return errnoCode(ENOENT);
    }
    std::string pathText(path);
    // Non-blocking, so that a fifo cannot hold the open; cleared once the type is known.
    int flags = (options.readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (options.createIfMissing) {
        flags |= O_CREAT;
    }
    int fd = credentials != nullptr ? openAs(pathText, flags, *credentials) : openPlain(pathText, flags);
    if (fd < 0) {
        return errnoCode(-fd);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode))) {
        ::close(fd);
        return errnoCode(EINVAL);
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    if (options.directReads && S_ISREG(info.st_mode)) {
        openDirect((flags & ~(O_CREAT | O_NONBLOCK | O_ACCMODE)) | O_RDONLY);
    }
    if (options.lock != FileLock::None) {
        struct flock lock = lockRange(options.lock, options.lockStart, options.lockLength);
        if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) {
            m_lock = options.lock;
        } else if (options.lockRequired) {
            close();
            return errnoCode(EBUSY);
        }
    }
    return {};
}

// Opens the same file a second time, for reading with O_DIRECT, through the descriptor
// already open (so that no other file can take its place under the path), when the file
// system says which alignment direct transfers need. Without it every read is cached.
void KernelFile::openDirect(int flags) {
    struct statx alignment {};
    if (::statx(m_fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &alignment) != 0 ||
        (alignment.stx_mask & STATX_DIOALIGN) == 0 || alignment.stx_dio_mem_align == 0 ||
        alignment.stx_dio_offset_align == 0) {
        return;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    int fd = ::open(self.c_str(), flags | O_DIRECT);
    if (fd < 0) {
        return;
    }
    struct stat first {};
    struct stat second {};
    if (::fstat(m_fd, &first) != 0 || ::fstat(fd, &second) != 0 || first.st_dev != second.st_dev ||
        first.st_ino != second.st_ino) {
        ::close(fd);
        return;
    }
    m_directFd = fd;
    m_directMemoryAlign = alignment.stx_dio_mem_align;
    m_directOffsetAlign = alignment.stx_dio_offset_align;
}

int KernelFile::descriptorFor(std::uint64_t position, const void* buffer, std::size_t length) const {
    if (m_directFd < 0) {
        return m_fd;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    const bool aligned = address % m_directMemoryAlign == 0 && position % m_directOffsetAlign == 0 &&
                         length % m_directOffsetAlign == 0;
    return aligned ? m_directFd : m_fd;
}

std::error_code KernelFile::read(std::uint64_t position, void* buffer, std::size_t length,
                                 std::size_t* transferred, bool cached) {
    if (transferred != nullptr) {
        *transferred = 0;
    }
    if (m_fd < 0) {
        return errnoCode(EBADF);
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    int fd = cached ? m_fd : descriptorFor(position, buffer, length);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(position + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EINVAL && fd != m_fd) {
                fd = m_fd; // the direct path refused this one: through the cache
                continue;
            }
            return errnoCode(errno);
        }
        if (n > 0 && fd != m_fd && static_cast<std::size_t>(n) % m_directOffsetAlign != 0) {
            fd = m_fd; // a short direct read: the rest is no longer aligned
        }
        if (n == 0) {
            break; // end of file
        }
        done += static_cast<std::size_t>(n);
    }
    if (transferred != nullptr) {
        *transferred = done;
    }
    if (done == 0 && length > 0) {
        return errnoCode(ENODATA);
    }
    return {};
}

void KernelFile::readAhead(std::uint64_t position, std::uint64_t length) {
    if (m_fd >= 0 && fitsFileOffsets(position, length)) {
        (void)::posix_fadvise(m_fd, static_cast<off_t>(position), static_cast<off_t>(length),
                              POSIX_FADV_WILLNEED);
    }
}

void KernelFile::startWriteBack(std::uint64_t position, std::uint64_t length) {
    if (m_fd >= 0 && fitsFileOffsets(position, length)) {
        (void)::sync_file_range(m_fd, static_cast<off_t>(position), static_cast<off_t>(length),
                                SYNC_FILE_RANGE_WRITE);
    }
}

std::error_code KernelFile::write(std::uint64_t position, const void* buffer, std::size_t length) {
    if (m_fd < 0) {
        return errnoCode(EBADF);
    }
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(m_fd, in + done, length - done, static_cast<off_t>(position + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errnoCode(errno);
        }
        if (n == 0) {
            return errnoCode(EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

std::error_code KernelFile::size(std::uint64_t& size) const {
    size = 0;
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        return errnoCode(m_fd < 0 ? EBADF : errno);
    }
    if (S_ISBLK(info.st_mode)) {
        off_t end = ::lseek(m_fd, 0, SEEK_END);
        if (end < 0) {
            return errnoCode(errno);
        }
        size = static_cast<std::uint64_t>(end);
    } else {
        size = static_cast<std::uint64_t>(info.st_size);
    }
    return {};
}

std::error_code KernelFile::setSize(std::uint64_t size) {
    if (m_fd < 0) {
        return errnoCode(EBADF);
    }
    return ::ftruncate(m_fd, static_cast<off_t>(size)) == 0 ? std::error_code() : errnoCode(errno);
}

std::error_code KernelFile::flush() {
    if (m_fd < 0) {
        return errnoCode(EBADF);
    }
    return ::fdatasync(m_fd) == 0 ? std::error_code() : errnoCode(errno);
}

void KernelFile::close() {
    if (m_directFd >= 0) {
        ::close(m_directFd);
        m_directFd = -1;
    }
    m_directMemoryAlign = 0;
    m_directOffsetAlign = 0;
    if (m_fd >= 0) {
        ::close(m_fd); // also releases the open-file-description lock
        m_fd = -1;
    }
    m_lock = FileLock::None;
}

bool KernelFile::isLockedByOther(std::string_view path, FileLock wanted, std::uint64_t start,
                                 std::uint64_t length) {
    std::string pathText(path);
    int fd = ::open(pathText.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct flock lock = lockRange(wanted, start, length);
    bool locked = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

} // namespace vx::kernel
