#pragma once

#include "driver/daemon/DriverHost.h"
#include "platform/system/UnixSocket.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace vx::daemon {

// The control device as a Unix socket. One client at a time (the device is exclusive): a
// second connection gets a reply frame with STATUS_SHARING_VIOLATION and is closed; a peer
// that is neither root nor a member of the admitted group gets STATUS_ACCESS_DENIED. A
// refused frame (too long) or a truncated one closes that connection only.
class ControlServer {
public:
    ControlServer(DriverHost& host, std::uint32_t admittedGroup)
        : m_host(host), m_admittedGroup(admittedGroup) {}
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens on socketPath (owner root, the admitted group, mode 0660).
    [[nodiscard]] std::error_code start(const std::string& socketPath);
    // Closes the listener (removing the socket) and ends the client's session.
    void stop();

private:
    void acceptLoop();
    void serve(platform::UnixSocket& socket, const platform::PeerCredentials& peer);
    [[nodiscard]] bool admitted(const platform::PeerCredentials& peer) const;

    DriverHost& m_host;
    std::uint32_t m_admittedGroup;
    platform::UnixListener m_listener;
    std::thread m_acceptThread;
    std::mutex m_sessionLock;
    std::thread m_sessionThread;               // guarded by m_sessionLock
    platform::UnixSocket* m_session = nullptr; // guarded by m_sessionLock; set while a client is served
    bool m_stopping = false;                   // guarded by m_sessionLock
};

} // namespace vx::daemon
