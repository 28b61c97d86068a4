#pragma once

#include "driver/BackingStore.h"

namespace vx::driver {

// Reads leave the buffer as it is; writes are dropped (refused when read-only).
class NullBackingStore : public BackingStore {
public:
    explicit NullBackingStore(bool readOnly) : BackingStore(2, readOnly) {}
    [[nodiscard]] bool open() override { return true; }
    bool close() override { return true; }
    [[nodiscard]] bool read(std::uint64_t, std::uint32_t, std::uint8_t*) override { return true; }
    [[nodiscard]] bool write(std::uint64_t, std::uint32_t, const std::uint8_t*) override {
        return !readOnly();
    }
    bool setPath(std::string_view) override { return true; }
};

} // namespace vx::driver
