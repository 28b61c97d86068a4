/*
 * Converts control frame headers to and from their little-endian bytes and cuts a received stream
 * into whole request frames. The decoders enforce the length limit, and the splitter relies on
 * them for it; the encoders write whatever length they are given. The fixed-size spans make the
 * header sizes part of the signatures.
 */
#include "common/ControlFrame.h"

#include "common/ByteOrder.h"

namespace vx {

std::optional<ControlRequestHeader>
decodeControlRequestHeader(std::span<const std::uint8_t, kControlRequestHeaderSize> bytes) {
    ControlRequestHeader header{loadLe32(bytes.data()), loadLe32(bytes.data() + 4)};
    // A length of exactly kMaxControlFrameLength still passes.
    if (header.length > kMaxControlFrameLength) {
        return std::nullopt;
    }
    return header;
}

std::optional<ControlReplyHeader>
decodeControlReplyHeader(std::span<const std::uint8_t, kControlReplyHeaderSize> bytes) {
    ControlReplyHeader header{loadLe32(bytes.data()), loadLe32(bytes.data() + 4), loadLe32(bytes.data() + 8)};
    if (header.length > kMaxControlFrameLength) {
        return std::nullopt;
    }
    return header;
}

void encodeControlRequestHeader(const ControlRequestHeader& header,
                                std::span<std::uint8_t, kControlRequestHeaderSize> out) {
    storeLe32(out.data(), header.code);
    storeLe32(out.data() + 4, header.length);
}

void encodeControlReplyHeader(const ControlReplyHeader& header,
                              std::span<std::uint8_t, kControlReplyHeaderSize> out) {
    storeLe32(out.data(), header.status);
    storeLe32(out.data() + 4, header.information);
    storeLe32(out.data() + 8, header.length);
}

ControlFrameSplit splitControlRequestFrames(std::span<const std::uint8_t> stream) {
    ControlFrameSplit split;
    while (stream.size() - split.consumed >= kControlRequestHeaderSize) {
        // consumed never exceeds the stream size, so the subtraction in the loop condition can not
        // wrap. On a refusal it stays at the start of the refused frame.
        auto rest = stream.subspan(split.consumed);
        auto header = decodeControlRequestHeader(rest.first<kControlRequestHeaderSize>());
        if (!header) {
            split.refused = true;
            break;
        }
        // The payload is not complete yet. In a 20-byte stream, a first frame of length 4 uses 12
        // bytes; if the next header announces 5, the loop stops with consumed at 12 and the caller
        // keeps the remaining 8.
        if (rest.size() - kControlRequestHeaderSize < header->length) {
            break;
        }
        // The payload is a view into the caller's stream, so the frames are valid only while those
        // bytes stay in place.
        split.frames.emplace_back(*header, rest.subspan(kControlRequestHeaderSize, header->length));
        split.consumed += kControlRequestHeaderSize + header->length;
    }
    return split;
}

} // namespace vx
