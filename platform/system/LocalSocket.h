#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>

// A connected Unix stream socket, by path or in the abstract namespace.
namespace vx::platform {

class LocalSocket {
public:
    LocalSocket() = default;
    LocalSocket(const LocalSocket&) = delete;
    LocalSocket& operator=(const LocalSocket&) = delete;
    LocalSocket(LocalSocket&& other) noexcept;
    LocalSocket& operator=(LocalSocket&& other) noexcept;
    ~LocalSocket();

    [[nodiscard]] std::error_code connectPath(const std::string& path);
    // An abstract-namespace name (no leading NUL in `name`; it is added).
    [[nodiscard]] std::error_code connectAbstract(const std::string& name);
    void close();

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    [[nodiscard]] std::error_code sendAll(std::span<const std::uint8_t> bytes);
    // Fails with connection_reset when the peer closes before `bytes` are filled;
    // timeoutMs < 0 waits without limit.
    [[nodiscard]] std::error_code receiveAll(std::span<std::uint8_t> bytes, int timeoutMs = -1);

private:
    [[nodiscard]] std::error_code connectTo(const void* address, std::size_t length);
    int m_fd = -1;
};

// A listening Unix stream socket, by path or in the abstract namespace: the peer side of the notices the
// service sends (used by tests and by the desktop program's receiver).
class LocalListener {
public:
    LocalListener() = default;
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;
    ~LocalListener();

    [[nodiscard]] std::error_code listenAbstract(const std::string& name);
    [[nodiscard]] std::error_code listenPath(const std::string& path);
    // Accepts one connection and reads exactly `bytes` from it; the sender's uid is stored.
    [[nodiscard]] std::error_code acceptAndRead(std::span<std::uint8_t> bytes, int timeoutMs,
                                                unsigned& senderUid);
    void close();

private:
    [[nodiscard]] std::error_code listenAt(const void* address, std::size_t length);
    int m_fd = -1;
};

} // namespace vx::platform
