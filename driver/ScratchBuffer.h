#pragma once

#include <cstdint>

namespace vx::driver {

// A volume's buffer for encrypted writes. It only grows: a request for n bytes reuses it
// when n fits and a buffer exists; otherwise the old one is freed and exactly n bytes are
// allocated, the capacity becoming n even when that allocation failed. One per lane of a
// volume, used by the thread serving a request on that lane, under the volume's transfer
// lock.
class ScratchBuffer {
public:
    ScratchBuffer() = default;
    ScratchBuffer(const ScratchBuffer&) = delete;
    ScratchBuffer& operator=(const ScratchBuffer&) = delete;
    ~ScratchBuffer() { free(); }

    // nullptr when the memory cannot be had.
    [[nodiscard]] std::uint8_t* get(std::uint32_t length);
    void free();
    [[nodiscard]] std::uint32_t capacity() const { return m_capacity; }

private:
    std::uint32_t m_capacity = 0;
    std::uint8_t* m_buffer = nullptr;
};

} // namespace vx::driver
