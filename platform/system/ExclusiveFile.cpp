/*
 * Opens an existing regular file, locks all of it without waiting, and does positioned reads and
 * writes that either complete or report an error. ExclusiveFile owns the descriptor, and the lock
 * lives exactly as long as the open file description behind it, so moving the object moves the
 * lock and closing it gives the lock up. The free functions at the end only ask whether someone
 * else's lock is in the way and take none themselves.
 */
#include "platform/system/ExclusiveFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vx::platform {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Start 0 with length 0 covers the file to its end, however far it grows later.
struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0; // must be 0 for open-file-description locks
    return lock;
}

} // namespace

ExclusiveFile::ExclusiveFile(ExclusiveFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
    if (this != &other) {
        // Closing first also releases the lock on the file held until now.
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

ExclusiveFile::~ExclusiveFile() {
    close();
}

void ExclusiveFile::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// The lock is taken last, after the file is known to be regular, and `out` changes only once it is
// held. Every earlier exit closes the new descriptor.
std::error_code ExclusiveFile::open(const std::string& path, ExclusiveFile& out, bool followLinks) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        return lastError();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const std::error_code ec = lastError();
        ::close(fd);
        return ec;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return {EINVAL, std::generic_category()};
    }
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int code = errno;
        ::close(fd);
        // Both EAGAIN and EACCES can report a conflicting lock, so callers get the single code
        // EBUSY for it; other errors pass through.
        return {code == EAGAIN || code == EACCES ? EBUSY : code, std::generic_category()};
    }
    out.close();
    out.m_fd = fd;
    return {};
}

std::error_code ExclusiveFile::size(std::uint64_t& out) const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        return lastError();
    }
    out = static_cast<std::uint64_t>(st.st_size);
    return {};
}

// Loops because pread may return fewer bytes than asked. On an error the front of `data` may
// already be filled.
std::error_code ExclusiveFile::readAt(std::uint64_t position, std::uint8_t* data, std::size_t length) const {
    while (length > 0) {
        const ssize_t got = ::pread(m_fd, data, length, static_cast<off_t>(position));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        // Zero means end of file; without this exit the loop would never finish.
        if (got == 0) {
            return {EIO, std::generic_category()};
        }
        data += got;
        length -= static_cast<std::size_t>(got);
        position += static_cast<std::uint64_t>(got);
    }
    return {};
}

// Resumes after short writes in the same way as readAt. Writing past the end lengthens the file.
std::error_code ExclusiveFile::writeAt(std::uint64_t position, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t put = ::pwrite(m_fd, data, length, static_cast<off_t>(position));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        if (put == 0) {
            return {EIO, std::generic_category()};
        }
        data += put;
        length -= static_cast<std::size_t>(put);
        position += static_cast<std::uint64_t>(put);
    }
    return {};
}

// fsync also covers metadata such as timestamps, which flushData may leave out.
std::error_code ExclusiveFile::flush() {
    return ::fsync(m_fd) == 0 ? std::error_code{} : lastError();
}

std::error_code ExclusiveFile::flushData() {
    return ::fdatasync(m_fd) == 0 ? std::error_code{} : lastError();
}

// This gives no durability: it neither waits for the writes nor covers metadata, so flush or
// flushData is still needed.
void ExclusiveFile::startWriteback(std::uint64_t position, std::size_t length) {
    (void)::sync_file_range(m_fd, static_cast<off_t>(position), static_cast<off_t>(length),
                            SYNC_FILE_RANGE_WRITE);
}

std::error_code isFileLocked(const std::string& path, bool& locked) {
    return isRangeLocked(path, 0, 0, locked);
}

std::error_code isRangeLocked(const std::string& path, std::uint64_t start, std::uint64_t length,
                              bool& locked) {
    constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
    // Comparing with kMax - start avoids the overflow that start + length could hit. A start of
    // kMax with length 1 is refused, since the end would not fit in off_t.
    if (start > kMax || length > kMax - start) {
        return {EINVAL, std::generic_category()};
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    // A write lock conflicts with read and write locks alike, so asking about one finds either
    // kind. The query works on a read-only descriptor, and since that descriptor is new, locks
    // this process holds through another open count as well.
    struct flock lock = wholeFile(F_WRLCK);
    lock.l_start = static_cast<off_t>(start);
    lock.l_len = static_cast<off_t>(length);
    const int rc = ::fcntl(fd, F_OFD_GETLK, &lock);
    // Saved before close, which may change errno.
    const int code = errno;
    ::close(fd);
    if (rc != 0) {
        return {code, std::generic_category()};
    }
    // The kernel sets the type to F_UNLCK when the lock could be had; otherwise it fills in the
    // lock that blocks it.
    locked = lock.l_type != F_UNLCK;
    return {};
}

} // namespace vx::platform
