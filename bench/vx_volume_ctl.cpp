// A small client of the driver's control socket for scripts (the volume I/O benchmark):
//   vx_volume_ctl SOCKET mount LETTER file|ram PATH SIZE aes|twofish|none  -> prints the slot
//   vx_volume_ctl SOCKET unmount SLOT
#include "channels/DriverControlClient.h"
#include "common/ControlRecords.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int usage() {
    std::fprintf(stderr, "usage: vx_volume_ctl SOCKET mount LETTER file|ram PATH SIZE aes|twofish|none\n"
                         "       vx_volume_ctl SOCKET unmount SLOT\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Four arguments are the shortest complete command line (unmount), so argv[1] to argv[3] can
    // be read below; the longer mount form is checked once the command is known.
    if (argc < 4) {
        return usage();
    }
    vx::platform::DriverControlClient client;
    std::error_code error;
    // Only a busy device is retried; success or any other error leaves the loop at once. With 250
    // tries and a 20 ms sleep after each, the sleeps add up to about 5 s, after which the last
    // busy error is reported like any other.
    for (int attempt = 0; attempt < 250; ++attempt) { // the control device is exclusive: wait our turn
        error = client.open(argv[1]);
        if (error != std::make_error_code(std::errc::device_or_resource_busy)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (error) {
        std::fprintf(stderr, "vx_volume_ctl: %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    std::string command = argv[2];
    if (command == "unmount") {
        auto status = client.unmountVolume(static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
        return status.ok() ? 0 : 1;
    }
    // Eight is the program name, the socket, the command and the five mount operands. PATH must be
    // present for a ram volume too, although it is not used there.
    if (command != "mount" || argc != 8) {
        return usage();
    }
    std::uint32_t slot = 0;
    bool newDevice = false;
    // The slot has to be allocated first because the mount request names it.
    if (!client.allocateVolume(argv[3][0], slot, newDevice).ok()) {
        std::fprintf(stderr, "vx_volume_ctl: no free slot\n");
        return 1;
    }
    vx::control::MountVolumeRequest request;
    request.slot = slot;
    request.kind = std::string(argv[4]) == "ram" ? vx::control::BACKING_RAM : vx::control::BACKING_FILE;
    request.path = request.kind == vx::control::BACKING_FILE ? argv[5] : "";
    request.dataSize = std::strtoull(argv[6], nullptr, 10);
    const std::string cipher = argv[7];
    request.cipherId = cipher == "aes"       ? vx::CIPHER_AES256
                       : cipher == "twofish" ? vx::CIPHER_TWOFISH256
                                             : vx::CIPHER_NONE;
    request.passPhrase = vx::SecureBuffer::fromText("benchmark pass phrase");
    auto status = client.mountVolume(request);
    if (!status.ok()) {
        std::fprintf(stderr, "vx_volume_ctl: mount failed: status 0x%08X %s\n", status.status,
                     status.transport.message().c_str());
        return 1;
    }
    // Standard output carries nothing but the slot, while messages go to stderr, so a script can
    // capture the number and pass it to unmount.
    std::printf("%u\n", slot);
    return 0;
}
