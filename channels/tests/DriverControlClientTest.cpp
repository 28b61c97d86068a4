// The control client against a scripted daemon on a real Unix socket: the bytes it sends,
// the replies it accepts, and how it reports a refused or damaged connection.
#include "channels/DriverControlClient.h"

#include "common/ByteOrder.h"
#include "common/ControlFrame.h"
#include "common/ControlRecords.h"
#include "platform/testing/TempFolder.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace vx::platform {
namespace {

// Plays the daemon's side of the control protocol so that DriverControlClient can be tested over a
// real connection. ScriptedDaemon accepts connections one after another on its own thread and
// passes each to a handler; echo is the usual handler, reading framed requests and returning each
// body after a callback has edited it and chosen a status. The callbacks write to variables of the
// test, which must therefore be declared before the daemon. Clients are declared after it, so they
// are destroyed first and end the connection that the handler is still reading.
class ScriptedDaemon {
public:
    // `serve` gets each accepted connection.
    explicit ScriptedDaemon(std::function<void(UnixSocket&)> serve) : m_serve(std::move(serve)) {
        // Listening starts before the thread does, so a client may connect as soon as the
        // constructor returns; it waits in the queue until accepted.
        EXPECT_FALSE(m_listener.listen(path(), static_cast<std::uint32_t>(::getgid()), 0600));
        m_thread = std::thread([this] {
            UnixSocket socket;
            // An accept error ends the thread, which is how the destructor stops it. The next
            // connection is taken only after m_serve returns.
            while (!m_listener.accept(socket)) {
                m_serve(socket);
                socket.close();
            }
        });
    }
    ~ScriptedDaemon() {
        // The order matters: shutdown releases the thread from accept, join waits for a running
        // handler, and only then is the listener closed, when no thread uses it any more.
        m_listener.shutdown();
        m_thread.join();
        m_listener.close();
    }
    [[nodiscard]] std::string path() const { return m_dir / "VaultexControl0"; }

private:
    std::function<void(UnixSocket&)> m_serve;
    vx::testing::TempFolder m_dir{"vx-client"};
    UnixListener m_listener;
    std::thread m_thread;
};

void reply(UnixSocket& socket, NtStatus status, std::uint32_t information, std::span<const std::uint8_t> body,
           std::uint32_t announced) {
    // The header carries `announced` rather than the body's real size, so a test can send a length
    // that does not match what follows.
    std::array<std::uint8_t, kControlReplyHeaderSize> header{};
    encodeControlReplyHeader({status, information, announced}, header);
    (void)socket.sendAll(header);
    (void)socket.sendAll(body);
}

// Answers every request with its own buffer after `edit` changed it.
void echo(UnixSocket& socket,
          const std::function<NtStatus(std::uint32_t, std::vector<std::uint8_t>&)>& edit) {
    for (;;) {
        std::array<std::uint8_t, kControlRequestHeaderSize> header{};
        // A failed read is the normal end: the client has closed, or the handler shut the socket
        // down.
        if (socket.receiveAll(header)) {
            return;
        }
        auto decoded = decodeControlRequestHeader(header);
        std::vector<std::uint8_t> body(decoded->length);
        if (socket.receiveAll(body)) {
            return;
        }
        // The edit works on the request's own buffer, and the sizes in the reply are taken
        // afterwards, so they match whatever it left there.
        NtStatus status = edit(decoded->code, body);
        reply(socket, status, static_cast<std::uint32_t>(body.size()), body,
              static_cast<std::uint32_t>(body.size()));
    }
}

NtStatus version(std::uint32_t code, std::vector<std::uint8_t>& body) {
    // The size is tested before the stores. Any other code, or too short a body, gets the refusal
    // below, which makes this a fallback for the other callbacks.
    if (code == control::CTL_GET_VERSION && body.size() >= control::version::kSize) {
        storeLe16(body.data(), 2);
        storeLe16(body.data() + 2, 1);
        return STATUS_SUCCESS;
    }
    return STATUS_INVALID_DEVICE_REQUEST;
}

TEST(DriverControlClient, SendsRecordsAndReadsTheDriversReplies) {
    std::vector<std::uint8_t> mountRecord;
    ScriptedDaemon daemon([&](UnixSocket& socket) {
        echo(socket, [&](std::uint32_t code, std::vector<std::uint8_t>& body) {
            switch (code) {
            case control::CTL_ALLOCATE_VOLUME:
                // The client has to read slot 3 from the first four bytes and the new-device flag
                // from byte 5, as checked after allocateVolume.
                storeLe32(body.data(), 3);
                body[5] = 1;
                return STATUS_SUCCESS;
            case control::CTL_MOUNT_VOLUME:
                // Copied before the reply goes out, so the record is complete once mountVolume has
                // returned on the test thread.
                mountRecord = body;
                return STATUS_SUCCESS;
            case control::CTL_RECRYPT_BUFFER:
                // Bytes before kDataAt stay as sent; only the data is inverted, so 0x0F becomes
                // 0xF0.
                for (std::size_t i = control::recryptBuffer::kDataAt; i < body.size(); ++i) {
                    body[i] ^= 0xFF;
                }
                return STATUS_SUCCESS;
            default:
                return version(code, body);
            }
        });
    });
    DriverControlClient client;
    ASSERT_FALSE(client.open(daemon.path()));
    std::uint32_t slot = 0;
    bool newDevice = false;
    ASSERT_TRUE(client.allocateVolume('G', slot, newDevice).ok());
    EXPECT_EQ(slot, 3u);
    EXPECT_TRUE(newDevice);

    control::MountVolumeRequest request;
    request.slot = slot;
    request.path = "/srv/box.vxc";
    request.dataSize = 1 << 20;
    request.dataOffset = 4096;
    request.cipherId = CIPHER_AES256;
    request.passPhrase = SecureBuffer::fromText("secret");
    ASSERT_TRUE(client.mountVolume(request).ok());
    // The record has a fixed size, however short the path in it is.
    ASSERT_EQ(mountRecord.size(), control::mount::kSize);
    EXPECT_EQ(loadLe32(mountRecord.data() + control::mount::kSlotAt), 3u);
    EXPECT_EQ(control::fieldText(mountRecord.data() + control::mount::kPathAt, control::mount::kPathSize),
              "/srv/box.vxc");
    EXPECT_EQ(loadLe64(mountRecord.data() + control::mount::kDataOffsetAt), 4096u);

    // Re-encryption carries the data inline and gets the transformed data back.
    std::vector<std::uint8_t> data(1024, 0x0F);
    ASSERT_TRUE(client.recryptBuffer(512, data).ok());
    EXPECT_EQ(data, std::vector<std::uint8_t>(1024, 0xF0));
    // A code the daemon does not know comes back as the driver's status.
    EXPECT_EQ(client.call(0x80000013, {}).result.status, STATUS_INVALID_DEVICE_REQUEST);
}

TEST(DriverControlClient, ReportsARefusalAsBusyOrDenied) {
    struct Case {
        NtStatus refusal;
        std::errc expected;
    };
    for (const Case& c : {Case{STATUS_SHARING_VIOLATION, std::errc::device_or_resource_busy},
                          Case{STATUS_ACCESS_DENIED, std::errc::permission_denied}}) {
        // The refusal is sent without reading a request, and the connection closes right after it,
        // so open() must take it as the daemon's answer.
        ScriptedDaemon daemon([&](UnixSocket& socket) { reply(socket, c.refusal, 0, {}, 0); });
        DriverControlClient client;
        EXPECT_EQ(client.open(daemon.path()), std::make_error_code(c.expected));
        EXPECT_FALSE(client.isOpen());
    }
}

TEST(DriverControlClient, ADamagedReplyEndsTheConnection) {
    int connections = 0;
    ScriptedDaemon daemon([&](UnixSocket& socket) {
        ++connections;
        echo(socket, [&](std::uint32_t code, std::vector<std::uint8_t>& body) {
            if (code == control::CTL_CLEAR_RECRYPT_KEYS) {
                // A reply that announces more than any frame may hold.
                reply(socket, STATUS_SUCCESS, 0, {}, kMaxControlFrameLength + 1);
                // Control still falls through to version(), and echo then tries to send an
                // ordinary reply. With the socket shut down, that result is ignored and the next
                // read ends echo's loop.
                socket.shutdown();
            }
            return version(code, body);
        });
    });
    DriverControlClient client;
    ASSERT_FALSE(client.open(daemon.path()));
    // The announced length is one above the limit, so the client gives up on the header instead of
    // waiting for a body that never comes.
    EXPECT_EQ(client.clearRecryptKeys().transport, std::make_error_code(std::errc::bad_message));
    EXPECT_FALSE(client.isOpen());
    // The connection is not reopened by itself: a later call reports that there is none.
    EXPECT_EQ(client.clearRecryptKeys().transport, std::make_error_code(std::errc::not_connected));
}

// A daemon that stops answering (SIGSTOP, a stuck thread) costs the client the time limit
// and no more: in the middle of a session, and when it accepts no connection at all, so
// that its listen queue fills and a connect would wait for ever.
TEST(DriverControlClient, ADaemonThatDoesNotAnswerFailsTheCallWithinTheTimeLimit) {
    ::setenv("VAULTEX_CONTROL_TIMEOUT_MS", "300", 1);
    EXPECT_EQ(DriverControlClient::replyTimeoutMs(), 300);
    const auto elapsedMs = [](const std::function<void()>& step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    {
        // Atomic because the client gives up on its own clock, so no reply orders this write
        // before the test's read.
        std::atomic<bool> stalled{false};
        ScriptedDaemon daemon([&](UnixSocket& socket) {
            echo(socket, [&](std::uint32_t code, std::vector<std::uint8_t>& body) {
                if (code == control::CTL_CLEAR_RECRYPT_KEYS) {
                    stalled = true;
                    // Longer than both the 300 ms limit and the 1200 ms bound below, yet finite,
                    // so the daemon's destructor can still join the thread.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                }
                return version(code, body);
            });
        });
        DriverControlClient client;
        ASSERT_FALSE(client.open(daemon.path()));
        ControlStatus status;
        const auto took = elapsedMs([&] { status = client.clearRecryptKeys(); });
        EXPECT_TRUE(stalled);
        EXPECT_EQ(status.transport, std::make_error_code(std::errc::timed_out));
        // The lower bound leaves 50 ms of slack under the limit; the upper one shows that the
        // client did not sit out the 1500 ms sleep.
        EXPECT_GE(took, 250);
        EXPECT_LT(took, 1200);
        EXPECT_FALSE(client.isOpen());
    }
    {
        // mkdtemp writes the final name into this array, so it must be writable.
        char pattern[] = "/tmp/vx-client-XXXXXX";
        const std::string dir = ::mkdtemp(pattern);
        UnixListener silent; // listens, accepts nobody
        ASSERT_FALSE(silent.listen(dir + "/VaultexControl0", static_cast<std::uint32_t>(::getgid()), 0600));
        // Connections that are never accepted stay queued even after their client is gone. Early
        // attempts get connected and time out waiting for a reply, while later ones can find the
        // queue full; both must give the same error.
        for (int attempt = 0; attempt < 12; ++attempt) {
            DriverControlClient client;
            std::error_code error;
            const auto took = elapsedMs([&] { error = client.open(silent.path()); });
            EXPECT_EQ(error, std::make_error_code(std::errc::timed_out)) << "attempt " << attempt;
            EXPECT_LT(took, 1200) << "attempt " << attempt;
        }
        silent.close();
        std::filesystem::remove_all(dir);
    }
    ::setenv("VAULTEX_CONTROL_TIMEOUT_MS", "none", 1);
    // Text that is not a number falls back to the default. The changed result also shows that the
    // variable is read again, not remembered from the first call.
    EXPECT_EQ(DriverControlClient::replyTimeoutMs(), DriverControlClient::kDefaultReplyTimeoutMs);
    ::unsetenv("VAULTEX_CONTROL_TIMEOUT_MS");
}

TEST(DriverControlClient, TheControlNameComesFromTheDriversConfiguration) {
    vx::testing::TempFolder dir("vx-client");
    std::string config = dir / "VaultexKrnl.conf";
    EXPECT_EQ(driverControlName(config), "VaultexControl0"); // no file
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read. The same key under [Other] must be passed over, and the quotes are not part of the
    // name.
    std::ofstream(config)
        << "[Other]\nDeviceControlName = Elsewhere\n[Options]\nDeviceControlName = \"VxCtl\"\n";
    EXPECT_EQ(driverControlName(config), "VxCtl");
}

} // namespace
} // namespace vx::platform
