#pragma once

#include "driver/BackingStore.h"

namespace vx::driver {

// A RAM container: a zeroed block of memory of the data size, wiped and freed at close.
class RamBackingStore : public BackingStore {
public:
    explicit RamBackingStore(bool readOnly) : BackingStore(0, readOnly) {}
    ~RamBackingStore() override { close(); }

    // Fails for a data size of 0, of 4 GiB or more, or when the memory cannot be had.
    [[nodiscard]] bool open() override;
    bool close() override;
    [[nodiscard]] bool read(std::uint64_t offset, std::uint32_t length, std::uint8_t* buffer) override;
    [[nodiscard]] bool write(std::uint64_t offset, std::uint32_t length, const std::uint8_t* buffer) override;
    bool setPath(std::string_view) override { return true; }

    [[nodiscard]] std::uint32_t blockSize() const { return m_blockSize; }

private:
    std::uint8_t* m_block = nullptr;
    std::uint32_t m_blockSize = 0;
};

} // namespace vx::driver
