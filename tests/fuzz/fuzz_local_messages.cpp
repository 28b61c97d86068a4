// Feeds arbitrary bytes to the decoder of the desktop program's local messages (any local
// process can connect to its socket). Whatever it accepts must be exactly the frame that
// encoding the decoded message gives.
#include "common/LocalMessageFrame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message = vx::decodeLocalMessage({data, size});
    if (!message) {
        return 0;
    }
    std::vector<std::uint8_t> again;
    if (message->message == vx::kMountFileMessage) {
        again = vx::encodeMountFileMessage(message->path);
    } else {
        const auto frame = vx::encodeLocalMessage(message->message, message->wParam, message->lParam);
        again.assign(frame.begin(), frame.end());
    }
    if (size != again.size() || std::memcmp(data, again.data(), size) != 0) {
        std::abort();
    }
    return 0;
}
