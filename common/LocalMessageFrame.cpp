/*
 * Builds and parses the frames that carry one message to the desktop program. Encoder and decoder
 * share one path check, so a path accepted when sending is also accepted on arrival. The mount
 * frame reuses the plain 12-byte header and appends the path without a terminator. Failure shows
 * as an empty vector when encoding and as nullopt when decoding.
 */
#include "common/LocalMessageFrame.h"

#include "common/ByteOrder.h"

namespace vx {
namespace {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool isUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
        // Continuation bytes 0x80 to 0xBF match no branch and are refused.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // i is below the size here, so the subtraction cannot wrap, and text[i + k] stays inside
        // the view when a sequence is cut off.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // The lead byte alone does not exclude these: E0 80 80 gives 0, ED A0 80 gives 0xD800 and
        // F4 90 80 80 gives 0x110000.
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
            (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
            return false;
        }
        i += length;
    }
    return true;
}

// A zero byte is valid UTF-8, so it needs its own test.
bool isMessagePath(std::string_view path) {
    return !path.empty() && path.size() <= kMaxMessagePathBytes && path.front() == '/' &&
           path.find('\0') == std::string_view::npos && isUtf8(path);
}

} // namespace

std::array<std::uint8_t, kLocalMessageFrameSize>
encodeLocalMessage(std::uint32_t message, std::uint32_t wParam, std::uint32_t lParam) {
    std::array<std::uint8_t, kLocalMessageFrameSize> frame{};
    storeLe32(frame.data(), message);
    storeLe32(frame.data() + 4, wParam);
    storeLe32(frame.data() + 8, lParam);
    return frame;
}

std::vector<std::uint8_t> encodeMountFileMessage(std::string_view containerPath) {
    if (!isMessagePath(containerPath)) {
        return {};
    }
    const auto header =
        encodeLocalMessage(kMountFileMessage, static_cast<std::uint32_t>(containerPath.size()));
    std::vector<std::uint8_t> frame(header.begin(), header.end());
    frame.insert(frame.end(), containerPath.begin(), containerPath.end());
    return frame;
}

std::optional<DecodedLocalMessage> decodeLocalMessage(std::span<const std::uint8_t> frame) {
    if (frame.size() < kLocalMessageFrameSize) {
        return std::nullopt;
    }
    DecodedLocalMessage message{
        loadLe32(frame.data()), loadLe32(frame.data() + 4), loadLe32(frame.data() + 8), {}};
    if (message.message != kMountFileMessage) {
        return frame.size() == kLocalMessageFrameSize ? std::optional(message) : std::nullopt;
    }
    const auto rest = frame.subspan(kLocalMessageFrameSize);
    const std::string_view path(reinterpret_cast<const char*>(rest.data()), rest.size());
    // wParam is compared with the bytes that arrived and never used as a read length: 5 announced
    // with 4 present is refused.
    if (message.wParam != rest.size() || message.lParam != 0 || !isMessagePath(path)) {
        return std::nullopt;
    }
    message.path = std::string(path);
    return message;
}

} // namespace vx
