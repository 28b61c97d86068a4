#pragma once

#include "driver/daemon/ControlEndpoint.h"
#include "platform/system/UnixSocket.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace vx::daemon {

// The control device as a Unix socket. Each connection is a session of its own (one open
// of the control device, on a thread of its own), so that no client can keep another from
// the driver by holding its connection; the driver admits one session per user and root
// always, and a refused open (STATUS_SHARING_VIOLATION) is the reply to the connection's
// first request, after which it is closed. A peer that is neither root nor a member of
// the admitted group gets STATUS_ACCESS_DENIED the same way. A refused frame (too long)
// or a truncated one closes that connection only. A request during which the driver throws
// is answered STATUS_UNSUCCESSFUL and the session goes on; a frame that cannot be answered
// (the session itself failed) gets that status if it can and closes that connection only.
class ControlServer {
public:
    ControlServer(IControlEndpoint& host, std::uint32_t admittedGroup)
        : m_host(host), m_admittedGroup(admittedGroup) {}
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Listens on socketPath (owner root, the admitted group, mode 0660).
    [[nodiscard]] std::error_code start(const std::string& socketPath);
    // Closes the listener (removing the socket) and ends the client's session.
    void stop();

private:
    struct Session {
        platform::UnixSocket socket;
        std::thread thread;
        bool ended = false; // guarded by m_sessionLock
    };

    void acceptLoop();
    void serve(platform::UnixSocket& socket, const platform::PeerCredentials& peer, std::uint64_t id);
    [[nodiscard]] NtStatus answer(std::uint32_t code, SecureBuffer& buffer, std::uint32_t& information,
                                  const kernel::Credentials& credentials, int pid);
    [[nodiscard]] bool admitted(const platform::PeerCredentials& peer) const;
    void reapEndedSessions(); // with m_sessionLock held

    IControlEndpoint& m_host;
    std::uint32_t m_admittedGroup;
    platform::UnixListener m_listener;
    std::thread m_acceptThread;
    std::mutex m_sessionLock;
    std::list<std::unique_ptr<Session>> m_sessions; // guarded by m_sessionLock
    std::uint64_t m_nextSession = 1;                // guarded by m_sessionLock
    bool m_stopping = false;                        // guarded by m_sessionLock
};

} // namespace vx::daemon
