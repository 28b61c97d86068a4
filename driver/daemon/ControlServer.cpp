#include "driver/daemon/ControlServer.h"

#include "common/ControlFrame.h"
#include "platform/kernel/DebugPrint.h"

#include <algorithm>
#include <array>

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

kernel::Credentials toKernel(const platform::PeerCredentials& peer) {
    kernel::Credentials credentials;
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
        if (m_session != nullptr) {
            m_session->shutdown();
        }
    }
    m_listener.shutdown();
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    m_listener.close();
    std::thread session;
    {
        std::lock_guard lock(m_sessionLock);
        session = std::move(m_sessionThread);
    }
    if (session.joinable()) {
        session.join();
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
        if (m_session != nullptr) {
            sendReply(socket, STATUS_SHARING_VIOLATION, 0, {});
            continue;
        }
        if (m_sessionThread.joinable()) {
            m_sessionThread.join(); // the previous session has ended (m_session is clear)
        }
        auto owned = std::make_unique<platform::UnixSocket>(std::move(socket));
        m_session = owned.get();
        m_sessionThread = std::thread([this, owned = std::move(owned), peer]() mutable {
            serve(*owned, peer);
            std::lock_guard sessionLock(m_sessionLock);
            m_session = nullptr;
        });
    }
}

void ControlServer::serve(platform::UnixSocket& socket, const platform::PeerCredentials& peer) {
    kernel::Credentials credentials = toKernel(peer);
    NtStatus opened = m_host.openControl(credentials);
    if (!ntSuccess(opened)) {
        sendReply(socket, opened, 0, {});
        return;
    }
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
        NtStatus status = m_host.control(header->code, buffer, information, credentials);
        sendReply(socket, status, information, buffer.span());
    }
    m_host.closeControl(credentials);
}

} // namespace vx::daemon
