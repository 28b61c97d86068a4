#pragma once

#include "platform/kernel/Credentials.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx::driver {

// Holds a mounted volume's stored bytes: a container file (or a region of one, for a
// hidden subcontainer), a block of memory, or nothing. Knows nothing of encryption.
// Offsets given to read and write are volume offsets. Open and close run in the control
// request's thread, never at the same time as a read or write (the volume's transfer lock
// keeps them apart); reads and writes of ranges that do not overlap may run at once on
// several threads.
class BackingStore {
public:
    BackingStore(const BackingStore&) = delete;
    BackingStore& operator=(const BackingStore&) = delete;
    virtual ~BackingStore() = default;

    [[nodiscard]] virtual bool open() = 0;
    virtual bool close() = 0;
    [[nodiscard]] virtual bool read(std::uint64_t offset, std::uint32_t length, std::uint8_t* buffer) = 0;
    [[nodiscard]] virtual bool write(std::uint64_t offset, std::uint32_t length,
                                     const std::uint8_t* buffer) = 0;
    // Tells the store that the reads that follow, until the next call, are pieces of one
    // transfer [offset, offset + length): a store that reads ahead sizes its window by the
    // transfer, not by the pieces. One transfer at a time is read or written in pieces.
    virtual void readingPiecesOf(std::uint64_t /*offset*/, std::uint32_t /*length*/) {}
    // The same for writes: the writes that follow are pieces of one transfer, and a store
    // that starts writing back each write starts it once, for the whole transfer, when its
    // last piece is written.
    virtual void writingPiecesOf(std::uint64_t /*offset*/, std::uint32_t /*length*/) {}
    // Makes every completed write durable. RAM and null stores have nothing to flush.
    [[nodiscard]] virtual bool flush() { return true; }
    [[nodiscard]] virtual std::string name() const { return {}; }
    virtual bool setPath(std::string_view path);
    [[nodiscard]] virtual std::uint32_t sectorSize() const { return 512; }

    [[nodiscard]] std::uint64_t dataSize() const { return m_dataSize; }
    void setDataSize(std::uint64_t size) { m_dataSize = size; }
    [[nodiscard]] std::uint64_t dataOffset() const { return m_dataOffset; }
    void setDataOffset(std::uint64_t offset) { m_dataOffset = offset; }
    [[nodiscard]] std::uint32_t kind() const { return m_kind; }
    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] bool readOnly() const { return m_readOnly; }
    [[nodiscard]] bool removable() const { return m_removable; }
    void setRemovable(bool removable) { m_removable = removable; }
    // The identity the store opens its file with (the user who asked for the mount).
    void setCredentials(std::optional<kernel::Credentials> credentials) {
        m_credentials = std::move(credentials);
    }
    [[nodiscard]] const kernel::Credentials* credentials() const {
        return m_credentials ? &*m_credentials : nullptr;
    }

protected:
    BackingStore(std::uint32_t kind, bool readOnly) : m_kind(kind), m_readOnly(readOnly) {}
    // Whether [offset, offset + length) lies inside the data area.
    [[nodiscard]] bool holds(std::uint64_t offset, std::uint32_t length) const {
        return offset <= m_dataSize && length <= m_dataSize - offset;
    }

private:
    friend std::unique_ptr<BackingStore> createBackingStore(std::uint32_t, bool, std::string_view);
    std::uint64_t m_dataSize = 0;
    std::uint64_t m_dataOffset = 0;
    std::uint32_t m_kind;
    std::string m_path;
    bool m_readOnly;
    bool m_removable = false;
    std::optional<kernel::Credentials> m_credentials;
};

// A store of the given kind (BACKING_RAM, BACKING_FILE, BACKING_NULL); nullptr for any other
// kind. A non-empty path is handed to setPath and kept.
[[nodiscard]] std::unique_ptr<BackingStore> createBackingStore(std::uint32_t kind, bool readOnly,
                                                               std::string_view path);

} // namespace vx::driver
