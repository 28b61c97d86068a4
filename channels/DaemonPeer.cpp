/*
 * Connects to a daemon's socket and hands the connection over only after two checks: that the
 * folder holding the socket is under one owner's control, and that the process at the other end
 * runs as root or as that owner. The folder check comes first because it supplies the user id
 * which the peer is then compared with. Failures of the checks themselves travel as DaemonPeer
 * codes in their own error category, while ordinary system errors pass through unchanged.
 */
#include "channels/DaemonPeer.h"

#include "platform/system/TrustedFolder.h"

namespace vx::platform {
namespace {

class DaemonPeerCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "daemon peer"; }
    std::string message(int value) const override {
        switch (static_cast<DaemonPeer>(value)) {
        case DaemonPeer::NotTheDaemon:
            return "the socket is not served by the Vaultex daemons";
        case DaemonPeer::UntrustedFolder:
            return "the socket's folder can be changed by other users";
        }
        // Reached only by a value that is no DaemonPeer enumerator, such as 0, since an error_code
        // can carry any int.
        return "the daemon could not be trusted";
    }
};

// Gives "/run/vaultex" for "/run/vaultex/name", "/" for "/name" and "." for a bare "name", so the
// result is never empty.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

const std::error_category& daemonPeerCategory() {
    // Error categories compare by address, so all codes must refer to this one object.
    static const DaemonPeerCategory category;
    return category;
}

std::error_code make_error_code(DaemonPeer problem) {
    return {static_cast<int>(problem), daemonPeerCategory()};
}

std::error_code connectToDaemon(const std::string& socketPath, UnixSocket& out, std::string* refusal,
                                int timeoutMs) {
    // Closed before any check, so that a failure never leaves the caller holding an earlier
    // connection.
    out.close();
    uid_t daemonUser = 0;
    std::string where;
    if (auto error = trustedFolderOwner(folderOf(socketPath), daemonUser, &where)) {
        if (error.category() != folderTrustCategory()) {
            return error; // missing, or not reachable by this user: the plain system error
        }
        if (refusal != nullptr) {
            *refusal = where + " " + error.message() + ", so " + socketPath + " cannot be trusted";
        }
        return DaemonPeer::UntrustedFolder;
    }
    UnixSocket socket;
    if (auto error = UnixSocket::connect(socketPath, socket, timeoutMs)) {
        return error;
    }
    PeerCredentials peer;
    if (auto error = socket.peerCredentials(peer)) {
        return error;
    }
    if (peer.uid != 0 && peer.uid != daemonUser) {
        if (refusal != nullptr) {
            *refusal = socketPath + " is served by user id " + std::to_string(peer.uid) +
                       ", not by the Vaultex daemons' user (id " + std::to_string(daemonUser) + ")";
        }
        return DaemonPeer::NotTheDaemon;
    }
    // The caller's socket is filled only here, once the peer has passed; earlier returns drop the
    // local one.
    out = std::move(socket);
    return {};
}

} // namespace vx::platform
