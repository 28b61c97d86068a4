#pragma once

#include "driver/BackingStore.h"
#include "platform/kernel/KernelFile.h"

#include <atomic>
#include <mutex>
#include <string>

namespace vx::driver {

// A container file, or the region [data offset, data offset + data size) of one. While it
// is open it holds the file's lock: the writer's lock for a read-write store (others may
// only read; opening fails when another holds any lock), a reader's lock for a read-only
// store when it can be had.
class FileBackingStore : public BackingStore {
public:
    explicit FileBackingStore(bool readOnly) : BackingStore(1, readOnly) {}
    ~FileBackingStore() override { close(); }

    // The kernel path is the path itself; it must be absolute and shorter than 255 bytes,
    // otherwise it is not kept and open fails. Always true.
    bool setPath(std::string_view path) override;
    [[nodiscard]] bool open() override;
    bool close() override;
    [[nodiscard]] bool read(std::uint64_t offset, std::uint32_t length, std::uint8_t* buffer) override;
    void readingPiecesOf(std::uint64_t offset, std::uint32_t length) override;
    void writingPiecesOf(std::uint64_t offset, std::uint32_t length) override;
    [[nodiscard]] bool write(std::uint64_t offset, std::uint32_t length, const std::uint8_t* buffer) override;
    [[nodiscard]] bool flush() override;

    [[nodiscard]] const std::string& kernelPath() const { return m_kernelPath; }
    [[nodiscard]] int lastError() const { return m_lastError.load(); }

private:
    std::string m_kernelPath;
    // Reads and writes of separate ranges run at once on several threads; the bookkeeping
    // below is theirs in common, each look and change of it under this lock (the transfers
    // themselves run without it).
    std::mutex m_hintLock;
    // Sequential reads: the file range [m_aheadStart, m_aheadEnd) has been read ahead into
    // the page cache, and the next read of a stream starts at m_nextRead.
    std::uint64_t m_nextRead = UINT64_MAX;
    std::uint64_t m_aheadStart = 0;
    std::uint64_t m_aheadEnd = 0;
    // The transfer whose pieces are being read (file positions), empty when none.
    std::uint64_t m_transferStart = 0;
    std::uint64_t m_transferEnd = 0;
    // The transfer whose pieces are being written (file positions), empty when none.
    std::uint64_t m_writeStart = 0;
    std::uint64_t m_writeEnd = 0;
    kernel::KernelFile m_file;
    std::atomic<int> m_lastError{0}; // the status of the last transfer (errno value, 0 = success)
};

} // namespace vx::driver
