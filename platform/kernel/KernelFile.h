#pragma once

#include "platform/kernel/Credentials.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace vx::kernel {

// The sharing a store asks of others while it holds a file, as an open-file-description
// lock over the byte range it uses: Exclusive (F_WRLCK) lets others only read, Shared
// (F_RDLCK) tells others the range is in use. Other Vaultex processes test these locks to
// find a container "already used": a test over the whole file sees a lock on any range.
enum class FileLock : std::uint8_t { None, Shared, Exclusive };

struct FileOpenOptions {
    bool readOnly = false;        // read access only; otherwise read and write
    bool createIfMissing = false; // create an empty file (mode 0600) when none exists
    FileLock lock = FileLock::None;
    bool lockRequired = true;    // false: go on without the lock when another holds it
    std::uint64_t lockStart = 0; // the locked range; a length of 0 reaches past the end
    std::uint64_t lockLength = 0;
    // Reads aligned as the file system asks go past the page cache (O_DIRECT) where it
    // allows that; other reads, and every write, go through the cache.
    bool directReads = false;
};

// Synchronous file access at explicit 64-bit positions, for the driver's file store.
class KernelFile {
public:
    KernelFile() = default;
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;
    KernelFile(KernelFile&& other) noexcept;
    KernelFile& operator=(KernelFile&& other) noexcept;
    ~KernelFile();

    // Opens a regular file or block device by absolute path. With credentials the open is
    // made with that user's file-system identity (uid, gid, groups), in a short-lived
    // thread, so the user's own access rights decide; without, with the daemon's. Other
    // file types (directories, fifos, sockets, character devices) are refused (EINVAL).
    // A lock that another holds gives EBUSY when it is required.
    [[nodiscard]] std::error_code open(std::string_view path, const FileOpenOptions& options,
                                       const Credentials* credentials = nullptr);
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] FileLock heldLock() const { return m_lock; }
    // Whether aligned reads bypass the page cache (asked for, and the file system allows it).
    [[nodiscard]] bool readsDirect() const { return m_directFd >= 0; }

    // Reads up to `length` bytes at `position`. A read starting at or beyond the end of
    // the file fails (ENODATA); one that ends beyond it succeeds with fewer bytes.
    // With `cached`, the read goes through the page cache even where it could bypass it (the
    // range was read ahead).
    [[nodiscard]] std::error_code read(std::uint64_t position, void* buffer, std::size_t length,
                                       std::size_t* transferred = nullptr, bool cached = false);
    // Starts reading [position, position + length) into the page cache without waiting.
    void readAhead(std::uint64_t position, std::uint64_t length);
    // Starts writing the cached data of [position, position + length) to the disk without
    // waiting for it (a later flush still makes it durable).
    void startWriteBack(std::uint64_t position, std::uint64_t length);
    // Writes all `length` bytes at `position`, or fails.
    [[nodiscard]] std::error_code write(std::uint64_t position, const void* buffer, std::size_t length);
    [[nodiscard]] std::error_code size(std::uint64_t& size) const;
    [[nodiscard]] std::error_code setSize(std::uint64_t size);
    [[nodiscard]] std::error_code flush();
    void close();

    // Whether some open file description holds a lock on the file's range [start,
    // start + length) that conflicts with `wanted` (the test the rest of Vaultex makes for
    // "already used"); a length of 0 reaches past the end, so the default is the whole file.
    [[nodiscard]] static bool isLockedByOther(std::string_view path, FileLock wanted, std::uint64_t start = 0,
                                              std::uint64_t length = 0);

private:
    void openDirect(int flags);
    // The descriptor for a read: the direct one when position, length and buffer meet the
    // file system's alignment, else the cached one.
    [[nodiscard]] int descriptorFor(std::uint64_t position, const void* buffer, std::size_t length) const;

    int m_fd = -1;
    int m_directFd = -1; // the same file opened with O_DIRECT, or -1
    std::uint32_t m_directMemoryAlign = 0;
    std::uint32_t m_directOffsetAlign = 0;
    FileLock m_lock = FileLock::None;
};

} // namespace vx::kernel
