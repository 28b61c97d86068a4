// The daemon's control socket served over a stand-in driver that throws when told to: the
// request that throws is answered with a failure and the daemon goes on serving. Listening
// as root:root needs root.
#include "driver/daemon/ControlServer.h"

#include "common/ControlFrame.h"
#include "platform/kernel/DebugPrint.h"
#include "platform/system/UnixSocket.h"

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vx::testing {
namespace {

constexpr std::uint32_t kEchoCode = 0x22200C;
constexpr std::uint32_t kThrowingCode = 0x222010;
constexpr std::string_view kPassPhrase = "correct horse battery staple";

// Answers every request with its buffer, each byte raised by one; kThrowingCode throws
// after changing the buffer, and so does opening while openThrows is set.
class FaultyEndpoint final : public daemon::IControlEndpoint {
public:
    NtStatus openControl(const kernel::Credentials&) override {
        if (openThrows) {
            throw std::runtime_error("the control device is broken");
        }
        return STATUS_SUCCESS;
    }
    void closeControl(const kernel::Credentials&) override { ++closed; }
    NtStatus control(std::uint32_t code, SecureBuffer& buffer, std::uint32_t& information,
                     const kernel::Credentials&) override {
        for (auto& byte : buffer.span()) {
            ++byte;
        }
        if (code == kThrowingCode) {
            throw std::runtime_error("a fault in the driver");
        }
        information = static_cast<std::uint32_t>(buffer.size());
        return STATUS_SUCCESS;
    }

    std::atomic<bool> openThrows{false};
    std::atomic<int> closed{0};
};

struct Reply {
    NtStatus status = 0;
    std::uint32_t information = 0;
    std::string bytes;
};

// One request and its reply; nullopt when no reply comes. A daemon that refuses a session
// answers before it reads the request and closes, so a send that fails still looks for it.
std::optional<Reply> call(platform::UnixSocket& socket, std::uint32_t code, std::string_view payload) {
    std::array<std::uint8_t, kControlRequestHeaderSize> request{};
    encodeControlRequestHeader({code, static_cast<std::uint32_t>(payload.size())}, request);
    if (!socket.sendAll(request)) {
        (void)socket.sendAll({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
    }
    std::array<std::uint8_t, kControlReplyHeaderSize> header{};
    if (socket.receiveAll(header)) {
        return std::nullopt;
    }
    auto decoded = decodeControlReplyHeader(header);
    if (!decoded) {
        return std::nullopt;
    }
    Reply reply{decoded->status, decoded->information, std::string(decoded->length, '\0')};
    if (socket.receiveAll({reinterpret_cast<std::uint8_t*>(reply.bytes.data()), reply.bytes.size()})) {
        return std::nullopt;
    }
    return reply;
}

class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root";
        }
        kernel::setDebugSink([this](std::string_view line) {
            std::lock_guard lock(m_logLock);
            m_log += line;
        });
        char pattern[] = "/tmp/vx-control-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        ASSERT_FALSE(m_server.start(socketPath()));
    }
    void TearDown() override {
        m_server.stop();
        kernel::setDebugSink(nullptr);
        if (!m_folder.empty()) {
            std::filesystem::remove_all(m_folder);
        }
    }

    std::string socketPath() const { return m_folder + "/VaultexControl0"; }
    std::string log() {
        std::lock_guard lock(m_logLock);
        return m_log;
    }

    FaultyEndpoint m_endpoint;
    daemon::ControlServer m_server{m_endpoint, 0};
    std::string m_folder;
    std::mutex m_logLock;
    std::string m_log;
};

TEST_F(ControlServerTest, ARequestThatThrowsIsAnsweredUnsuccessfulAndTheSessionGoesOn) {
    platform::UnixSocket socket;
    ASSERT_FALSE(platform::UnixSocket::connect(socketPath(), socket));

    auto failed = call(socket, kThrowingCode, kPassPhrase);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(failed->information, 0u);
    EXPECT_EQ(failed->bytes, ""); // what the driver left in the buffer stays in the daemon

    auto next = call(socket, kEchoCode, "abc");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, STATUS_SUCCESS);
    EXPECT_EQ(next->bytes, "bcd");

    const std::string text = log();
    EXPECT_NE(text.find("VaultexKrnl: control request 0x00222010 from pid " + std::to_string(::getpid()) +
                        " failed: a fault in the driver\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find(kPassPhrase), std::string::npos) << text;

    // The session closes its control device when the client goes, so its user is admitted again.
    socket.close();
    for (int i = 0; i < 200 && m_endpoint.closed == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(m_endpoint.closed.load(), 1);
}

TEST_F(ControlServerTest, ASessionThatFailsIsAnsweredUnsuccessfulAndClosesThatConnectionOnly) {
    platform::UnixSocket waiting;
    ASSERT_FALSE(platform::UnixSocket::connect(socketPath(), waiting));
    auto served = call(waiting, kEchoCode, "x");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, STATUS_SUCCESS);

    m_endpoint.openThrows = true;
    platform::UnixSocket failing;
    ASSERT_FALSE(platform::UnixSocket::connect(socketPath(), failing));
    auto failed = call(failing, kEchoCode, "abc");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(call(failing, kEchoCode, "abc")) << "the failed session's connection stays open";
    EXPECT_NE(log().find("the control session of pid " + std::to_string(::getpid()) +
                         " failed: the control device is broken\n"),
              std::string::npos)
        << log();

    // The session that was open before, and a new one, are served.
    m_endpoint.openThrows = false;
    auto again = call(waiting, kEchoCode, "y");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, "z");
    platform::UnixSocket fresh;
    ASSERT_FALSE(platform::UnixSocket::connect(socketPath(), fresh));
    auto first = call(fresh, kEchoCode, "abc");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, STATUS_SUCCESS);
    EXPECT_EQ(first->bytes, "bcd");
}

} // namespace
} // namespace vx::testing
