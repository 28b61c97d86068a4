#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The frame of one message to the running desktop program (platform/desktop/LocalMessages):
// 12 bytes, three little-endian u32 values {message, wParam, lParam}. Any local process can
// send one, so decoding takes nothing but the exact length on trust.
namespace vx {

inline constexpr std::size_t kLocalMessageFrameSize = 12;

struct LocalMessage {
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
};

[[nodiscard]] std::array<std::uint8_t, kLocalMessageFrameSize>
encodeLocalMessage(std::uint32_t message, std::uint32_t wParam = 0, std::uint32_t lParam = 0);
// nullopt unless `frame` is exactly one frame long.
[[nodiscard]] std::optional<LocalMessage> decodeLocalMessage(std::span<const std::uint8_t> frame);

} // namespace vx
