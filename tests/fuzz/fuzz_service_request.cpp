// Feeds arbitrary bytes to the service's request decoder as a 1000-byte request (short
// inputs are zero-padded): it must never read past a field, and whatever it accepts must
// encode back to a request that decodes to the same values.
#include "common/ServiceRecords.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Args> void check(const Args& first, const Args& second) {
    if (!(first == second)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vx::ServiceRequest request{};
    std::memcpy(request.data(), data, size < request.size() ? size : request.size());
    switch (vx::requestCodeOf(request)) {
    case 0:
        if (auto args = vx::decodeDismountVolume(request)) {
            auto again = vx::encodeDismountVolume(*args);
            if (!again) {
                std::abort();
            }
            check(*args, *vx::decodeDismountVolume(*again));
        }
        break;
    case 1:
        if (auto args = vx::decodeAssignDriveLetter(request)) {
            auto again = vx::encodeAssignDriveLetter(*args);
            if (!again) {
                std::abort();
            }
            check(*args, *vx::decodeAssignDriveLetter(*again));
        }
        break;
    case 2:
        if (auto args = vx::decodeFormatVolume(request)) {
            auto again = vx::encodeFormatVolume(*args);
            if (!again) {
                std::abort();
            }
            check(*args, *vx::decodeFormatVolume(*again));
        }
        break;
    case 3:
        if (auto args = vx::decodeManageShare(request)) {
            auto again = vx::encodeManageShare(*args);
            if (!again) {
                std::abort();
            }
            check(*args, *vx::decodeManageShare(*again));
        }
        break;
    default:
        break;
    }
    return 0;
}
