#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx::driver {

// A counted UTF-16 text with its own buffer of 256 code units, as the storage stack
// exchanges names. Setting it from a text of 510 bytes or more fails and leaves it as it was.
class BoundedName {
public:
    static constexpr std::size_t kCapacityUnits = 256;
    static constexpr std::size_t kMaxBytes = 510; // exclusive

    BoundedName() { m_buffer[0] = 0; }

    [[nodiscard]] bool set(std::u16string_view text);
    // From 8-bit text (UTF-8; names of Vaultex devices are ASCII).
    [[nodiscard]] bool setText(std::string_view text);
    // From the little-endian UTF-16 bytes of a record.
    [[nodiscard]] bool setBytes(const std::uint8_t* bytes, std::size_t length);
    void clear() {
        m_lengthBytes = 0;
        m_buffer[0] = 0;
    }

    [[nodiscard]] bool empty() const { return m_lengthBytes == 0; }
    [[nodiscard]] std::uint16_t lengthBytes() const { return m_lengthBytes; }
    [[nodiscard]] std::uint16_t capacityBytes() const { return kCapacityUnits * 2; }
    [[nodiscard]] std::u16string_view view() const { return {m_buffer.data(), m_lengthBytes / 2u}; }
    // Writes the text as little-endian UTF-16 bytes (lengthBytes() of them, no terminator).
    void copyBytes(std::uint8_t* out) const;
    // The text as UTF-8, for debug lines and the daemon.
    [[nodiscard]] std::string text() const;

private:
    std::uint16_t m_lengthBytes = 0;
    std::array<char16_t, kCapacityUnits> m_buffer{};
};

} // namespace vx::driver
