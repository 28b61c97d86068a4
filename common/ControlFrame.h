#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Frames of the driver's control socket. Every integer is little-endian.
//   request: u32 code | u32 length | length bytes (the caller's buffer)
//   reply:   u32 status | u32 information | u32 length | length bytes
// A frame whose byte count is above kMaxControlFrameLength is refused; the daemon then
// closes that connection, since the stream can no longer be trusted.
namespace vx {

inline constexpr std::uint32_t kMaxControlFrameLength = 16u * 1024u * 1024u;
inline constexpr std::size_t kControlRequestHeaderSize = 8;
inline constexpr std::size_t kControlReplyHeaderSize = 12;

struct ControlRequestHeader {
    std::uint32_t code = 0;
    std::uint32_t length = 0;
};

struct ControlReplyHeader {
    std::uint32_t status = 0;
    std::uint32_t information = 0;
    std::uint32_t length = 0;
};

// None when the header announces more than kMaxControlFrameLength bytes.
[[nodiscard]] std::optional<ControlRequestHeader>
decodeControlRequestHeader(std::span<const std::uint8_t, kControlRequestHeaderSize> bytes);
[[nodiscard]] std::optional<ControlReplyHeader>
decodeControlReplyHeader(std::span<const std::uint8_t, kControlReplyHeaderSize> bytes);

void encodeControlRequestHeader(const ControlRequestHeader& header,
                                std::span<std::uint8_t, kControlRequestHeaderSize> out);
void encodeControlReplyHeader(const ControlReplyHeader& header,
                              std::span<std::uint8_t, kControlReplyHeaderSize> out);

// Splits a byte stream into complete request frames, as the daemon reads them. Stops at the
// first frame that is refused (too long) and reports it; a trailing partial frame is left.
struct ControlFrameSplit {
    std::vector<std::pair<ControlRequestHeader, std::span<const std::uint8_t>>> frames;
    std::size_t consumed = 0;
    bool refused = false;
};
[[nodiscard]] ControlFrameSplit splitControlRequestFrames(std::span<const std::uint8_t> stream);

} // namespace vx
