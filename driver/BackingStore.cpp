#include "driver/BackingStore.h"

#include "common/ControlRecords.h"
#include "common/SecureBuffer.h"
#include "driver/FileBackingStore.h"
#include "driver/NullBackingStore.h"
#include "driver/RamBackingStore.h"
#include "platform/kernel/Memory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vx::driver {

bool BackingStore::setPath(std::string_view) {
    return true;
}

std::unique_ptr<BackingStore> createBackingStore(std::uint32_t kind, bool readOnly, std::string_view path) {
    std::unique_ptr<BackingStore> store;
    switch (kind) {
    case control::BACKING_RAM:
        store = std::make_unique<RamBackingStore>(readOnly);
        break;
    case control::BACKING_FILE:
        store = std::make_unique<FileBackingStore>(readOnly);
        break;
    case control::BACKING_NULL:
        store = std::make_unique<NullBackingStore>(readOnly);
        break;
    default:
        return nullptr;
    }
    if (!path.empty()) {
        store->setPath(path);
        store->m_path = std::string(path);
    }
    return store;
}

// ---- FileBackingStore

bool FileBackingStore::setPath(std::string_view path) {
    m_kernelPath.clear();
    if (!path.empty() && path.front() == '/' && path.size() < 255) {
        m_kernelPath = std::string(path);
    }
    return true;
}

bool FileBackingStore::open() {
    if (m_kernelPath.empty()) {
        m_lastError = ENOENT;
        return false;
    }
    kernel::FileOpenOptions options;
    options.readOnly = readOnly();
    options.createIfMissing = true;
    options.lock = readOnly() ? kernel::FileLock::Shared : kernel::FileLock::Exclusive;
    options.lockRequired = !readOnly();
    // Only the data area: a hidden subcontainer and its outer container lie in disjoint
    // ranges of one file and may both be mounted read-write.
    options.lockStart = dataOffset();
    options.lockLength = dataSize();
    // Large reads go straight from the disk into the request's buffer in one transfer, as
    // the loop device's do: the file system mounted on the volume keeps its own cache of the
    // plaintext, so a second cache of the ciphertext saves little (read() says which reads
    // still use it). Writes go through the cache and complete at memory speed; fsync
    // (FlushBuffers) makes them durable. The kernel writes cached data back before a direct
    // read of the same range.
    options.directReads = true;
    std::error_code error = m_file.open(m_kernelPath, options, credentials());
    m_lastError = error.value();
    return !error;
}

bool FileBackingStore::close() {
    m_file.close();
    return true;
}

bool FileBackingStore::read(std::uint64_t offset, std::uint32_t length, std::uint8_t* buffer) {
    // A stream of reads, each starting where the last ended, is read ahead: the next few
    // transfers' worth of the file is asked of the disk while this one is served, and read
    // from the page cache when it is needed. Small reads (a file system's metadata and small
    // files) go through the page cache too, whose read-around brings their neighbours in with
    // them: reading a tree of small files took a quarter less time so. Other large reads go
    // past the cache.
    constexpr std::uint64_t kAheadTransfers = 4;
    constexpr std::uint32_t kSmallRead = 128 * 1024;
    // Never outside the data area: a hidden subcontainer's region lies inside its outer
    // container's, and the header lies before both.
    if (!holds(offset, length)) {
        m_lastError = EINVAL;
        return false;
    }
    const std::uint64_t position = dataOffset() + offset;
    const std::uint64_t end = position + length;
    bool sequential = false;
    bool ahead = false;
    {
        std::lock_guard lock(m_hintLock);
        sequential = position == m_nextRead;
        ahead = position >= m_aheadStart && end <= m_aheadEnd;
    }
    std::size_t transferred = 0;
    const bool cached = ahead || length < kSmallRead;
    std::error_code error = m_file.read(position, buffer, length, &transferred, cached);
    if (!error && transferred < length) {
        // The file ends inside the transfer (a file shorter than its volume, or cut under
        // it): the rest reads as a hole would, zeros, never as whatever the buffer held
        // before (another request's data). A read wholly past the end fails.
        std::memset(buffer + transferred, 0, length - transferred);
    }
    m_lastError = error.value();
    std::uint64_t aheadFrom = 0;
    std::uint64_t aheadTo = 0;
    {
        std::lock_guard lock(m_hintLock);
        m_nextRead = end;
        if (error || !(sequential || ahead)) {
            return !error;
        }
        const std::uint64_t dataEnd = dataOffset() + dataSize();
        // Four transfers ahead: a piece of a larger transfer counts as that transfer.
        const bool piece = position >= m_transferStart && end <= m_transferEnd;
        const std::uint64_t unit = piece ? m_transferEnd - m_transferStart : length;
        const std::uint64_t want = std::min(dataEnd, end + kAheadTransfers * unit);
        const std::uint64_t from = ahead ? std::max(m_aheadEnd, end) : end;
        if (!ahead) {
            m_aheadStart = end;
        }
        if (want > from) {
            aheadFrom = from;
            aheadTo = want;
            m_aheadEnd = want;
        }
    }
    if (aheadTo > aheadFrom) {
        m_file.readAhead(aheadFrom, aheadTo - aheadFrom);
    }
    return true;
}

void FileBackingStore::readingPiecesOf(std::uint64_t offset, std::uint32_t length) {
    std::lock_guard lock(m_hintLock);
    m_transferStart = dataOffset() + offset;
    m_transferEnd = m_transferStart + length;
}

bool FileBackingStore::write(std::uint64_t offset, std::uint32_t length, const std::uint8_t* buffer) {
    if (readOnly()) {
        return false;
    }
    if (!holds(offset, length)) {
        m_lastError = EINVAL;
        return false;
    }
    const std::uint64_t position = dataOffset() + offset;
    const std::uint64_t end = position + length;
    std::error_code error = m_file.write(position, buffer, length);
    m_lastError = error.value();
    if (error) {
        return false;
    }
    // Written back as it comes rather than all at the next flush: the disk works while the
    // next transfer is encrypted, and a flush finds little left to do. The pieces of a
    // transfer are written back together, once its last piece is in.
    std::uint64_t backFrom = position;
    std::uint64_t backTo = end;
    {
        std::lock_guard lock(m_hintLock);
        const bool piece = position >= m_writeStart && end <= m_writeEnd;
        if (piece && end != m_writeEnd) {
            return true;
        }
        if (piece) {
            backFrom = m_writeStart;
            m_writeStart = 0;
            m_writeEnd = 0;
        }
    }
    m_file.startWriteBack(backFrom, backTo - backFrom);
    return true;
}

void FileBackingStore::writingPiecesOf(std::uint64_t offset, std::uint32_t length) {
    std::lock_guard lock(m_hintLock);
    m_writeStart = dataOffset() + offset;
    m_writeEnd = m_writeStart + length;
}

bool FileBackingStore::flush() {
    std::error_code error = m_file.flush();
    m_lastError = error.value();
    return !error;
}

// ---- RamBackingStore

bool RamBackingStore::open() {
    if (m_block != nullptr) {
        return true;
    }
    // The block's size is 32-bit: a larger data size would silently give a smaller disk.
    if (dataSize() == 0 || dataSize() > 0xFFFFFFFFull) {
        return false;
    }
    auto size = static_cast<std::uint32_t>(dataSize());
    m_block = static_cast<std::uint8_t*>(kernel::allocateNonPaged(size));
    if (m_block == nullptr) {
        return false;
    }
    std::memset(m_block, 0, size);
    m_blockSize = size;
    return true;
}

bool RamBackingStore::close() {
    if (m_block != nullptr) {
        secureWipe(m_block, m_blockSize);
        kernel::freeNonPaged(m_block);
    }
    m_block = nullptr;
    m_blockSize = 0;
    return true;
}

bool RamBackingStore::read(std::uint64_t offset, std::uint32_t length, std::uint8_t* buffer) {
    if (m_block == nullptr || offset > m_blockSize || length > m_blockSize - offset) {
        return false;
    }
    std::memcpy(buffer, m_block + offset, length);
    return true;
}

bool RamBackingStore::write(std::uint64_t offset, std::uint32_t length, const std::uint8_t* buffer) {
    if (readOnly() || m_block == nullptr || offset > m_blockSize || length > m_blockSize - offset) {
        return false;
    }
    std::memcpy(m_block + offset, buffer, length);
    return true;
}

} // namespace vx::driver
