#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

// Unix stream sockets for the driver's control device: the daemon listens, the engine, the
// service and the tests connect. Errors are values; a peer that closed the stream reads as
// std::errc::connection_aborted, one that did not answer in the socket's time limit as
// std::errc::timed_out.
namespace vx::platform {

// Who is at the other end of a connection, as the kernel saw it when the peer connected.
struct PeerCredentials {
    std::int32_t pid = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::vector<std::uint32_t> groups; // supplementary groups of the peer process
};

class UnixSocket {
public:
    UnixSocket() = default;
    explicit UnixSocket(int fd) : m_fd(fd) {}
    ~UnixSocket();
    UnixSocket(UnixSocket&& other) noexcept;
    UnixSocket& operator=(UnixSocket&& other) noexcept;
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

    // With timeoutMs > 0, connecting (to a listener whose queue is full because it accepts
    // nobody), and every later send and receive on the socket, gives up after that long
    // with std::errc::timed_out; 0 waits as long as it takes.
    [[nodiscard]] static std::error_code connect(const std::string& path, UnixSocket& out, int timeoutMs = 0);

    [[nodiscard]] std::error_code sendAll(std::span<const std::uint8_t> bytes);
    [[nodiscard]] std::error_code receiveAll(std::span<std::uint8_t> bytes);
    [[nodiscard]] std::error_code peerCredentials(PeerCredentials& out) const;

    // Wakes a thread blocked in receiveAll or sendAll on this socket (it then fails).
    void shutdown();
    void close();
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

class UnixListener {
public:
    UnixListener() = default;
    ~UnixListener();
    UnixListener(const UnixListener&) = delete;
    UnixListener& operator=(const UnixListener&) = delete;

    // Binds path with the given owner group and mode (the socket is never reachable with a
    // wider mode, not even briefly). A stale socket left by a dead listener is replaced; a
    // live one is reported as std::errc::address_in_use.
    [[nodiscard]] std::error_code listen(const std::string& path, std::uint32_t gid, std::uint32_t mode);
    [[nodiscard]] std::error_code accept(UnixSocket& out);
    // Wakes a thread blocked in accept; the listener accepts nothing afterwards.
    void shutdown();
    // Closes and removes the socket file.
    void close();
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

// The group id of a named group, or std::errc::invalid_argument if there is none.
[[nodiscard]] std::error_code lookupGroupId(const std::string& name, std::uint32_t& gid);

} // namespace vx::platform
