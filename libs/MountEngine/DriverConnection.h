#pragma once

#include "channels/DriverControlClient.h"

namespace vx::engine {

// One short session with the driver's control device. The device admits one connection per
// user (root always), and the user's other programs may need it, so the engine never holds
// it across a service request: open, a few requests, close.
class DriverConnection {
public:
    DriverConnection() = default;
    DriverConnection(const DriverConnection&) = delete;
    DriverConnection& operator=(const DriverConnection&) = delete;
    ~DriverConnection() { close(); }

    // Opens the control device, waiting up to `patienceMs` while another program of the same
    // user holds it.
    // On failure the engine's last error says why (driver not running, busy, not allowed). A
    // daemon that does not answer within the client's time limit
    // (DriverControlClient::replyTimeoutMs) counts as not running.
    [[nodiscard]] bool open(int patienceMs = 5000);
    void close() { m_client.close(); }
    [[nodiscard]] bool isOpen() const { return m_client.isOpen(); }
    [[nodiscard]] platform::DriverControlClient& client() { return m_client; }

private:
    platform::DriverControlClient m_client;
};

} // namespace vx::engine
