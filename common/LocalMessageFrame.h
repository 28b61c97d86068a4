#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The frame of one message to the running desktop program (platform/desktop/LocalMessages):
// three little-endian u32 values {message, wParam, lParam}, and for kMountFileMessage wParam
// bytes of the container's absolute path in UTF-8 after them (its lParam is 0). Any local process can send
// one, so decoding takes nothing on trust: a frame is accepted whole or not at all.
namespace vx {

inline constexpr std::size_t kLocalMessageFrameSize = 12;
inline constexpr std::uint32_t kMountFileMessage = 2027;
// The longest container path a frame may carry (PATH_MAX).
inline constexpr std::size_t kMaxMessagePathBytes = 4096;

struct DecodedLocalMessage {
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
    std::string path; // the container of kMountFileMessage
};

[[nodiscard]] std::array<std::uint8_t, kLocalMessageFrameSize>
encodeLocalMessage(std::uint32_t message, std::uint32_t wParam = 0, std::uint32_t lParam = 0);
// The frame of kMountFileMessage for `containerPath`; empty when the path is not absolute,
// too long, or not UTF-8.
[[nodiscard]] std::vector<std::uint8_t> encodeMountFileMessage(std::string_view containerPath);
// A whole frame as one connection carried it; nullopt when it is not a valid frame.
[[nodiscard]] std::optional<DecodedLocalMessage> decodeLocalMessage(std::span<const std::uint8_t> frame);

} // namespace vx
