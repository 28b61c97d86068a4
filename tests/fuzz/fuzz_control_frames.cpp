// Feeds arbitrary bytes to the decoders of the control socket: the request-frame splitter
// the daemon reads a connection with, the reply header the client reads, and the control
// records (mount, query reply, re-encryption keys, volume request) decoded from each frame.
#include "common/ControlFrame.h"
#include "common/ControlRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> stream(data, size);
    auto split = vx::splitControlRequestFrames(stream);
    if (split.consumed > size) {
        __builtin_trap();
    }
    for (const auto& [header, body] : split.frames) {
        if (body.size() != header.length || header.length > vx::kMaxControlFrameLength) {
            __builtin_trap();
        }
        switch (header.code) {
        case vx::control::CTL_MOUNT_VOLUME:
            (void)vx::control::decodeMountVolume(body);
            break;
        case vx::control::CTL_SET_RECRYPT_KEYS:
            (void)vx::control::decodeRecryptKeys(body);
            break;
        case vx::control::CTL_QUERY_VOLUME:
            (void)vx::control::decodeVolumeQueryReply(body);
            break;
        case vx::control::CTL_VOLUME_REQUEST:
            if (auto request = vx::control::decodeVolumeRequest(body)) {
                if (vx::control::volumeRequest::kSize + request->inputLength > body.size()) {
                    __builtin_trap();
                }
            }
            break;
        default:
            (void)vx::control::fieldText(body.data(), body.size());
            break;
        }
    }
    if (size >= vx::kControlReplyHeaderSize) {
        (void)vx::decodeControlReplyHeader(stream.first<vx::kControlReplyHeaderSize>());
    }
    return 0;
}
