#include "driver/daemon/ControlServer.h"

#include "common/ControlFrame.h"
#include "driver/daemon/EdgeGuard.h"
#include "platform/kernel/DebugPrint.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vx::daemon {
namespace {

void sendReply(platform::UnixSocket& socket, NtStatus status, std::uint32_t information,
               std::span<const std::uint8_t> buffer) {
    std::array<std::uint8_t, kControlReplyHeaderSize> header{};
    encodeControlReplyHeader({status, information, static_cast<std::uint32_t>(buffer.size())}, header);
    if (!socket.sendAll(header)) {
        (void)socket.sendAll(buffer);
    }
}

// A bound on the threads that connections can make; each user other than root holds at
// most one session, so only a flood of refused connections or root reaches it.
constexpr std::size_t kMaxSessions = 256;

kernel::Credentials toKernel(const platform::PeerCredentials& peer, std::uint64_t session) {
    kernel::Credentials credentials;
    credentials.session = session;
    credentials.uid = peer.uid;
    credentials.gid = peer.gid;
    credentials.groups = peer.groups;
    credentials.pid = peer.pid;
    return credentials;
}

} // namespace

ControlServer::~ControlServer() {
    stop();
}

std::error_code ControlServer::start(const std::string& socketPath) {
    if (auto error = m_listener.listen(socketPath, m_admittedGroup, 0660)) {
        return error;
    }
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return {};
}

void ControlServer::stop() {
    {
        std::lock_guard lock(m_sessionLock);
        m_stopping = true;
        for (auto& session : m_sessions) {
            session->socket.shutdown();
        }
    }
    m_listener.shutdown();
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    m_listener.close();
    std::list<std::unique_ptr<Session>> sessions;
    {
        std::lock_guard lock(m_sessionLock);
        sessions.swap(m_sessions);
    }
    for (auto& session : sessions) {
        if (session->thread.joinable()) {
            session->thread.join();
        }
    }
}

void ControlServer::reapEndedSessions() {
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if ((*it)->ended) {
            if ((*it)->thread.joinable()) {
                (*it)->thread.join(); // it has left serve(); only its return is left
            }
            it = m_sessions.erase(it);
        } else {
            ++it;
        }
    }
}

bool ControlServer::admitted(const platform::PeerCredentials& peer) const {
    return peer.uid == 0 || peer.gid == m_admittedGroup ||
           std::find(peer.groups.begin(), peer.groups.end(), m_admittedGroup) != peer.groups.end();
}

void ControlServer::acceptLoop() {
    for (;;) {
        platform::UnixSocket socket;
        if (m_listener.accept(socket)) {
            return; // shut down
        }
        platform::PeerCredentials peer;
        if (socket.peerCredentials(peer)) {
            continue;
        }
        // The socket's mode already keeps others out; this holds even if it was changed.
        if (!admitted(peer)) {
            sendReply(socket, STATUS_ACCESS_DENIED, 0, {});
            continue;
        }
        std::lock_guard lock(m_sessionLock);
        if (m_stopping) {
            return;
        }
        reapEndedSessions();
        if (m_sessions.size() >= kMaxSessions) {
            sendReply(socket, STATUS_SHARING_VIOLATION, 0, {});
            continue;
        }
        auto session = std::make_unique<Session>();
        session->socket = std::move(socket);
        Session* served = session.get();
        const std::uint64_t id = m_nextSession++;
        served->thread = std::thread([this, served, peer, id] {
            std::array<char, 64> edge{};
            std::snprintf(edge.data(), edge.size(), "the control session of pid %d", peer.pid);
            if (!runGuarded(edge.data(), [&] { serve(served->socket, peer, id); })) {
                // Nothing was sent for the frame in hand (if any): answer it if the client
                // still listens; the connection closes either way.
                sendReply(served->socket, STATUS_UNSUCCESSFUL, 0, {});
            }
            std::lock_guard sessionLock(m_sessionLock); // stop() may be shutting it down
            served->socket.close();
            served->ended = true;
        });
        m_sessions.push_back(std::move(session));
    }
}

void ControlServer::serve(platform::UnixSocket& socket, const platform::PeerCredentials& peer,
                          std::uint64_t id) {
    const kernel::Credentials credentials = toKernel(peer, id);
    NtStatus opened = m_host.openControl(credentials);
    if (!ntSuccess(opened)) {
        sendReply(socket, opened, 0, {});
        return;
    }
    // Closed however the session ends, so that the driver admits its user again.
    struct Closer {
        IControlEndpoint& host;
        const kernel::Credentials& credentials;
        ~Closer() {
            (void)runGuarded("closing a control session", [this] { host.closeControl(credentials); });
        }
    } closer{m_host, credentials};
    for (;;) {
        std::array<std::uint8_t, kControlRequestHeaderSize> headerBytes{};
        if (socket.receiveAll(headerBytes)) {
            break; // closed by the client, or by stop()
        }
        auto header = decodeControlRequestHeader(headerBytes);
        if (!header) {
            kernel::debugPrint("VaultexKrnl: refused a control frame from pid %d (too long)\n", peer.pid);
            break;
        }
        // Records carry pass phrases and key material: the buffer wipes itself.
        SecureBuffer buffer(header->length);
        if (socket.receiveAll(buffer.span())) {
            break; // truncated frame
        }
        std::uint32_t information = 0;
        NtStatus status = answer(header->code, buffer, information, credentials, peer.pid);
        sendReply(socket, status, information, buffer.span());
    }
}

NtStatus ControlServer::answer(std::uint32_t code, SecureBuffer& buffer, std::uint32_t& information,
                               const kernel::Credentials& credentials, int pid) {
    NtStatus status = STATUS_UNSUCCESSFUL;
    std::array<char, 80> edge{};
    std::snprintf(edge.data(), edge.size(), "control request 0x%08X from pid %d", code, pid);
    if (!runGuarded(edge.data(), [&] { status = m_host.control(code, buffer, information, credentials); })) {
        // What the driver left in the buffer is not sent back.
        buffer = SecureBuffer();
        information = 0;
        return STATUS_UNSUCCESSFUL;
    }
    return status;
}

} // namespace vx::daemon
