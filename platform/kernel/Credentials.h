#pragma once

#include <cstdint>
#include <vector>

namespace vx::kernel {

// The identity of the process that sent a request (read from the control socket's peer).
// The driver opens a container with it, so that nobody mounts a file they could not open.
struct Credentials {
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::vector<std::uint32_t> groups; // supplementary groups
    std::int32_t pid = 0;              // informational only
    // The client connection that sent the request (one open of the control device), so
    // the driver can keep what one session set up apart from another's. 0: none.
    std::uint64_t session = 0;
};

} // namespace vx::kernel
