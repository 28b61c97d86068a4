#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace vx::platform {

// An existing file opened for reading and writing while nobody else uses it. Vaultex
// processes that open a container hold open-file-description locks on it (the driver a
// write lock while the container is mounted read-write, a read lock while it is mounted
// read-only); this file takes a write lock without waiting, so it fails with EBUSY as long
// as anyone else holds either. The lock goes with the descriptor.
class ExclusiveFile {
public:
    ExclusiveFile() = default;
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;
    ExclusiveFile(ExclusiveFile&& other) noexcept;
    ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
    ~ExclusiveFile();

    // ENOENT and the other open errors as they come; EBUSY when the file is in use. Without
    // `followLinks` a link at `path` fails with ELOOP.
    [[nodiscard]] static std::error_code open(const std::string& path, ExclusiveFile& out,
                                              bool followLinks = true);

    [[nodiscard]] std::error_code size(std::uint64_t& out) const;
    // Reads exactly `length` bytes; EIO when the file ends first.
    [[nodiscard]] std::error_code readAt(std::uint64_t position, std::uint8_t* data,
                                         std::size_t length) const;
    [[nodiscard]] std::error_code writeAt(std::uint64_t position, const std::uint8_t* data,
                                          std::size_t length);
    [[nodiscard]] std::error_code flush();
    // The data alone (fdatasync): enough when the file's length does not change.
    [[nodiscard]] std::error_code flushData();
    // Starts writing a range back to the disk without waiting, so that a later flush finds
    // most of it done. A hint: failures are ignored.
    void startWriteback(std::uint64_t position, std::size_t length);
    void close();

private:
    int m_fd = -1;
};

// True when another open file description holds a lock on `path` that a write lock would
// conflict with: the file is mounted or otherwise held by a Vaultex process.
[[nodiscard]] std::error_code isFileLocked(const std::string& path, bool& locked);
// The same for the byte range [start, start + length) alone (a container's data area); a
// length of 0 reaches past the end.
[[nodiscard]] std::error_code isRangeLocked(const std::string& path, std::uint64_t start,
                                            std::uint64_t length, bool& locked);

} // namespace vx::platform
