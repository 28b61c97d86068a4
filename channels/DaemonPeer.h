#pragma once

#include "platform/system/UnixSocket.h"

#include <string>
#include <system_error>

// Connecting to a Vaultex daemon's socket (the driver's control socket): the one place where
// a client learns whether the peer is the daemon before it sends a byte.
//
// The daemons run as root. The peer must be root, or, in a private set-up whose daemons run
// as another user, the owner of the folder that holds the socket, when that folder and every
// folder on the way to it can be changed by nobody but that owner (and root): whoever starts
// the daemons fixes that user by making their runtime folder, and a client's environment,
// which only names the folder, cannot choose it. A member of the group vaultex cannot make
// the runtime folder hers, so she cannot make a client trust a socket she listens on.
namespace vx::platform {

enum class DaemonPeer {
    NotTheDaemon = 1, // the peer is another user than the daemons'
    UntrustedFolder,  // the socket's folder could be changed by someone else
};

[[nodiscard]] const std::error_category& daemonPeerCategory();
[[nodiscard]] std::error_code make_error_code(DaemonPeer problem);

// Connects to the daemon socket at `socketPath` and checks the peer (SO_PEERCRED) before
// anything is sent. On DaemonPeer failures nothing was sent, the connection is closed, and
// `refusal` (when given) says why, naming the socket and the peer's user id. timeoutMs is
// the socket's time limit (UnixSocket::connect; 0: none).
[[nodiscard]] std::error_code connectToDaemon(const std::string& socketPath, UnixSocket& out,
                                              std::string* refusal = nullptr, int timeoutMs = 0);

} // namespace vx::platform

namespace std {
template <> struct is_error_code_enum<vx::platform::DaemonPeer> : true_type {};
} // namespace std
