#pragma once

#include "common/CipherId.h"
#include "common/ControlRecords.h"
#include "common/NtStatus.h"
#include "common/SecureBuffer.h"
#include "platform/system/UnixSocket.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <vector>

// The client side of the driver's control device (the VaultexKrnl daemon's socket), used by
// the engine, the service and the tests. Each call sends one request frame and reads one
// reply frame; calls from several threads are serialised on the one connection. A daemon
// that does not take the connection, the request or give the reply within replyTimeoutMs()
// (stopped, or stuck) fails the call with std::errc::timed_out and the connection is closed.
namespace vx::platform {

// The outcome of one control request: a transport failure (socket closed, refused, frame
// damaged) or the driver's own status with its information count.
struct ControlStatus {
    std::error_code transport;
    NtStatus status = STATUS_UNSUCCESSFUL;
    std::uint32_t information = 0;

    [[nodiscard]] bool ok() const { return !transport && ntSuccess(status); }
};

struct ControlReply {
    ControlStatus result;
    SecureBuffer buffer; // the request's buffer as the driver left it (records may hold secrets)
};

// Who mounted a slot, as the driver recorded it from the mounting client's credentials.
struct VolumeOwner {
    bool mounted = false;
    std::uint32_t uid = control::volumeOwner::kNobody;
    std::uint32_t gid = control::volumeOwner::kNobody;
};

// The socket of the driver's control device: <runtime dir>/<control name>. The runtime dir
// is $VAULTEX_RUNTIME_DIR or /run/vaultex; the control name is the driver's own setting
// "DeviceControlName" in [Options] of its configuration ($VAULTEX_KRNL_CONFIG or
// /etc/vaultex/VaultexKrnl.conf), used unchanged, or "VaultexControl0".
[[nodiscard]] std::string defaultRuntimeDirectory();
[[nodiscard]] std::string defaultDriverConfigPath();
[[nodiscard]] std::string driverControlName(const std::string& configPath);
[[nodiscard]] std::string defaultControlSocketPath();

class DriverControlClient {
public:
    // The driver answers every control request at once (a mount opens the container file; an
    // unmount waits for the volume's requests in progress): 30 s is generous.
    static constexpr int kDefaultReplyTimeoutMs = 30000;
    // $VAULTEX_CONTROL_TIMEOUT_MS (a positive number of milliseconds) or kDefaultReplyTimeoutMs.
    [[nodiscard]] static int replyTimeoutMs();

    // Connects and checks that the driver accepted the connection: the control device admits
    // one connection per user (root always), and a user's second one is told so
    // (std::errc::device_or_resource_busy); a caller the daemon does not admit gets
    // std::errc::permission_denied. A socket that is not the daemon's (DaemonPeer errors)
    // receives nothing; refusal() then says why, naming the socket and its peer.
    [[nodiscard]] std::error_code open(const std::string& socketPath = defaultControlSocketPath());
    [[nodiscard]] const std::string& refusal() const { return m_refusal; }
    void close();
    [[nodiscard]] bool isOpen() const { return m_socket.isOpen(); }

    // One raw request: the buffer goes out as the request's input buffer.
    [[nodiscard]] ControlReply call(std::uint32_t code, std::span<const std::uint8_t> buffer);

    [[nodiscard]] ControlStatus allocateVolume(char letter, std::uint32_t& slot, bool& newDevice);
    [[nodiscard]] ControlStatus mountVolume(const control::MountVolumeRequest& request);
    [[nodiscard]] ControlStatus unmountVolume(std::uint32_t slot);
    [[nodiscard]] ControlStatus queryVolume(char letter, control::VolumeQueryReply& info);
    [[nodiscard]] ControlStatus queryVolumeOwner(std::uint32_t slot, VolumeOwner& owner);
    [[nodiscard]] ControlStatus getVersion(std::uint16_t& major, std::uint16_t& minor);
    [[nodiscard]] ControlStatus setRecryptKeys(const control::RecryptKeys& keys);
    [[nodiscard]] ControlStatus clearRecryptKeys();
    // Re-encrypts data in place; position is the volume byte position of data[0].
    [[nodiscard]] ControlStatus recryptBuffer(std::uint64_t position, std::span<std::uint8_t> data);
    // A disk or mount-manager request to one volume; output receives outputLength bytes.
    [[nodiscard]] ControlStatus volumeRequest(std::uint32_t slot, std::uint32_t ioctlCode,
                                              std::span<const std::uint8_t> input, std::uint32_t outputLength,
                                              std::vector<std::uint8_t>& output);

private:
    std::mutex m_mutex; // one request frame and its reply at a time
    UnixSocket m_socket;
    std::string m_refusal;
};

} // namespace vx::platform
