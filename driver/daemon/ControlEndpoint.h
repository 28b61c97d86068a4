#pragma once

#include "common/NtStatus.h"
#include "common/SecureBuffer.h"
#include "platform/kernel/Credentials.h"

#include <cstdint>

namespace vx::daemon {

// What the control socket needs of the driver: each connection opens the control device
// with its client's credentials, sends its requests and closes it again.
class IControlEndpoint {
public:
    virtual ~IControlEndpoint() = default;
    // A client opened or closed the control device (the driver keeps it exclusive).
    [[nodiscard]] virtual NtStatus openControl(const kernel::Credentials& credentials) = 0;
    virtual void closeControl(const kernel::Credentials& credentials) = 0;
    // One control request: `buffer` is the caller's buffer and becomes the reply's.
    [[nodiscard]] virtual NtStatus control(std::uint32_t code, SecureBuffer& buffer,
                                           std::uint32_t& information,
                                           const kernel::Credentials& credentials) = 0;
};

} // namespace vx::daemon
