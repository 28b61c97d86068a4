#pragma once

#include "platform/kernel/Request.h"

#include <cstdint>

namespace vx::daemon {

inline constexpr std::uint32_t kVolumeSlotCount = 16;

// What the volume files need of the driver: the size of each slot and a way to hand it a
// read or write request. The request completes through the kernel request's own
// completion, on whatever thread finishes it.
class IVolumeEndpoint {
public:
    virtual ~IVolumeEndpoint() = default;
    [[nodiscard]] virtual std::uint64_t volumeSize(std::uint32_t slot) = 0;
    [[nodiscard]] virtual bool volumeReadOnly(std::uint32_t slot) = 0;
    // A volume file was opened or its last opener closed it (a loop device attaches by
    // opening it): the driver then knows whether a file system may sit on the volume.
    virtual void volumeFileOpened(std::uint32_t slot, bool open) = 0;
    virtual void submitTransfer(std::uint32_t slot, kernel::Request& request) = 0;
};

} // namespace vx::daemon
