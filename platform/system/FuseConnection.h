#pragma once

#include <cstdint>
#include <string>
#include <system_error>

// Releasing a FUSE file system whose daemon no longer answers. Nothing here touches the
// mount itself with a file-system call (a stat of a stuck FUSE mount blocks forever):
// the connection is found in /proc/self/mountinfo and aborted through fusectl.
namespace vx::platform {

inline constexpr const char* kFuseConnectionsDir = "/sys/fs/fuse/connections";

// The fusectl connection number of the FUSE file system mounted at mountPoint.
[[nodiscard]] std::error_code findFuseConnection(const std::string& mountPoint, std::uint32_t& connection);

// Mounts fusectl on /sys/fs/fuse/connections when it is not mounted yet.
[[nodiscard]] std::error_code ensureFuseControlMounted();

// Aborts the connection: every waiting and later request fails at once (ENOTCONN / EIO),
// and the daemon's reads of /dev/fuse end.
[[nodiscard]] std::error_code abortFuseConnection(std::uint32_t connection);

// Aborts the FUSE file system at mountPoint and detaches it lazily.
[[nodiscard]] std::error_code forceReleaseFuseMount(const std::string& mountPoint);

// Detaches a mount lazily (the file system goes away once its last user does).
[[nodiscard]] std::error_code detachMount(const std::string& mountPoint);

// The kernel's time limit for a FUSE request, in seconds (0 = none), for connections made
// while it is set. std::errc::not_supported when the kernel has no such setting.
[[nodiscard]] std::error_code readFuseDefaultRequestTimeout(std::uint32_t& seconds);
[[nodiscard]] std::error_code writeFuseDefaultRequestTimeout(std::uint32_t seconds);

// Gives the FUSE connections made while it lives the time limit `seconds`, then the
// machine's own setting back. Daemons starting at the same moment take turns (a lock file
// in /run/lock), so none of them restores another's value as the machine's.
class FuseRequestTimeoutScope {
public:
    explicit FuseRequestTimeoutScope(std::uint32_t seconds);
    ~FuseRequestTimeoutScope();
    FuseRequestTimeoutScope(const FuseRequestTimeoutScope&) = delete;
    FuseRequestTimeoutScope& operator=(const FuseRequestTimeoutScope&) = delete;

    // Whether connections made now get a limit, and which (the machine's own may already be one).
    [[nodiscard]] std::uint32_t effectiveSeconds() const { return m_effective; }

private:
    int m_lockFd = -1;
    bool m_changed = false;
    std::uint32_t m_previous = 0;
    std::uint32_t m_effective = 0;
};

} // namespace vx::platform
