// The daemon's FUSE edge mounted for real over a stand-in driver that holds requests as
// long as the test wants, or throws: what a reader sees when the kernel interrupts a
// request, and when the driver fails inside one.
#include "driver/daemon/VolumeFileSystem.h"

#include "platform/kernel/DebugPrint.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vx::testing {
namespace {

constexpr std::uint64_t kVolumeSize = 1024 * 1024;
constexpr std::uint8_t kFill = 0xA5;

void completeCancelled(kernel::Request& request) {
    kernel::releaseCancelLock();
    request.complete(STATUS_CANCELLED);
}

// Slot 0 is a 1 MiB volume. While holding, a transfer stays pending until it is cancelled
// (its cancel routine completes it); otherwise it completes at once, filled with kFill.
// While a fault is set, asking for the size or submitting a transfer throws.
class HoldingEndpoint final : public daemon::IVolumeEndpoint {
public:
    enum class Fault : std::uint8_t { None, Size, Transfer };

    std::uint64_t volumeSize(std::uint32_t slot) override {
        if (m_fault == Fault::Size) {
            throw std::runtime_error("no size");
        }
        return slot == 0 ? kVolumeSize : 0;
    }
    bool volumeReadOnly(std::uint32_t) override { return false; }
    void volumeFileOpened(std::uint32_t, bool) override {}
    void submitTransfer(std::uint32_t, kernel::Request& request) override {
        if (m_fault == Fault::Transfer) {
            throw std::runtime_error("no transfer");
        }
        if (!m_holding) {
            std::memset(request.mapBuffer(), kFill, request.length());
            request.setInformation(request.length());
            request.complete(STATUS_SUCCESS);
            return;
        }
        request.setCancelRoutine(completeCancelled);
        if (request.isCancelled() && request.setCancelRoutine(nullptr) != nullptr) {
            request.complete(STATUS_CANCELLED); // cancelled before the routine was in place
        }
        std::lock_guard lock(m_lock);
        m_last = &request;
        ++m_held;
        m_changed.notify_all();
    }

    // Completes the last held request if nothing has yet: a failing test must not leave a
    // FUSE thread waiting for ever.
    void releaseHeld() {
        std::lock_guard lock(m_lock);
        if (m_last != nullptr && m_last->setCancelRoutine(nullptr) != nullptr) {
            m_last->complete(STATUS_CANCELLED);
        }
        m_last = nullptr;
    }

    void hold(bool holding) { m_holding = holding; }
    void fail(Fault fault) { m_fault = fault; }
    bool waitForHeld(int count) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_held >= count; });
    }

private:
    std::atomic<bool> m_holding{false};
    std::atomic<Fault> m_fault{Fault::None};
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_held = 0;
    kernel::Request* m_last = nullptr;
};

class VolumeFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
            GTEST_SKIP() << "needs root and /dev/fuse";
        }
        char pattern[] = "/tmp/vx-volfs-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_mountPoint = pattern;
        ASSERT_FALSE(m_fileSystem.start(m_mountPoint));
        m_started = true;
        // No SA_RESTART: the interrupted read returns to its caller.
        struct sigaction action {};
        action.sa_handler = [](int) {};
        ASSERT_EQ(::sigaction(SIGUSR1, &action, &m_previous), 0);
    }
    void TearDown() override {
        if (m_started) {
            ::sigaction(SIGUSR1, &m_previous, nullptr);
            m_fileSystem.stop();
        }
        if (!m_mountPoint.empty()) {
            std::filesystem::remove(m_mountPoint);
        }
    }

    std::string volumeFile() const { return m_mountPoint + "/VaultexVolume0"; }

    HoldingEndpoint m_endpoint;
    daemon::VolumeFileSystem m_fileSystem{m_endpoint};
    std::string m_mountPoint;
    bool m_started = false;
    struct sigaction m_previous {};
};

TEST_F(VolumeFileSystemTest, AnInterruptedReadIsCancelledAndTheVolumeGoesOnServing) {
    const int fd = ::open(volumeFile().c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::vector<std::uint8_t> buffer(64 * 1024);

    m_endpoint.hold(true);
    std::atomic<ssize_t> result{0};
    std::atomic<int> error{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        result = ::pread(fd, buffer.data(), buffer.size(), 4096);
        error = errno;
        done = true;
    });
    ASSERT_TRUE(m_endpoint.waitForHeld(1)) << "the read never reached the driver";
    // The kernel turns the signal into a FUSE interrupt; the daemon cancels the request, and
    // the cancelled request answers EINTR. Resend until the reader is back: a signal that
    // arrives before the kernel sleeps on the reply is taken without an interrupt.
    for (int i = 0; i < 200 && !done; ++i) {
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const bool finished = done;
    if (!finished) {
        m_endpoint.releaseHeld(); // let the reader go before failing
    }
    reader.join();
    ASSERT_TRUE(finished) << "the interrupted read never returned";
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(error.load(), EINTR);

    // The next read is served in full.
    m_endpoint.hold(false);
    ASSERT_EQ(::pread(fd, buffer.data(), buffer.size(), 4096), static_cast<ssize_t>(buffer.size()));
    EXPECT_EQ(buffer.front(), kFill);
    EXPECT_EQ(buffer.back(), kFill);
    ::close(fd);
}

TEST_F(VolumeFileSystemTest, ARequestDuringWhichTheDriverThrowsFailsWithEioAndTheNextIsServed) {
    std::mutex logLock;
    std::string log;
    kernel::setDebugSink([&](std::string_view line) {
        std::lock_guard lock(logLock);
        log += line;
    });
    const int fd = ::open(volumeFile().c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::vector<std::uint8_t> buffer(4096);
    struct stat attributes {};

    m_endpoint.fail(HoldingEndpoint::Fault::Transfer);
    EXPECT_EQ(::pread(fd, buffer.data(), buffer.size(), 0), -1);
    EXPECT_EQ(errno, EIO);
    m_endpoint.fail(HoldingEndpoint::Fault::Size);
    EXPECT_EQ(::fstat(fd, &attributes), -1); // the size is asked every time (no attribute cache)
    EXPECT_EQ(errno, EIO);

    m_endpoint.fail(HoldingEndpoint::Fault::None);
    ASSERT_EQ(::pread(fd, buffer.data(), buffer.size(), 0), static_cast<ssize_t>(buffer.size()));
    EXPECT_EQ(buffer.front(), kFill);
    ASSERT_EQ(::fstat(fd, &attributes), 0);
    EXPECT_EQ(attributes.st_size, static_cast<off_t>(kVolumeSize));
    ::close(fd);
    kernel::setDebugSink(nullptr);
    EXPECT_NE(log.find("VaultexKrnl: a volume file request failed: no transfer\n"), std::string::npos) << log;
    EXPECT_NE(log.find("VaultexKrnl: a volume file request failed: no size\n"), std::string::npos) << log;
}

} // namespace
} // namespace vx::testing
