#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vx {

// The value of one hexadecimal digit of either case, or -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decodes pairs of hexadecimal digits into `out`, which must hold exactly hex.size() / 2
// bytes. False for an odd number of digits, another output size or any other character;
// `out` may then be partly written.
[[nodiscard]] inline bool decodeHex(std::string_view hex, std::span<std::uint8_t> out) {
    if (hex.size() % 2 != 0 || out.size() != hex.size() / 2) {
        return false;
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = hexDigitValue(hex[2 * i]);
        const int low = hexDigitValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<std::uint8_t>((high << 4) | low);
    }
    return true;
}

} // namespace vx
