#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

// The service's own log lines (standard error: the journal under systemd, the log file of
// the plain service manager). A line that carries text a user sent (a path, a name) must not
// let that text start a line of its own or move a terminal: escaped() writes every byte
// outside printable ASCII, and the backslash, as an escape. And what one user can make the
// service log is bounded: kLinesPerWindow lines in kWindow per user; the first line held
// back says so, and the count of those left out follows once the user may log again.
namespace vx::service {

class ServiceLog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kLinesPerWindow = 10;
    static constexpr std::chrono::seconds kWindow{60};

    explicit ServiceLog(std::ostream& out, std::function<Clock::time_point()> now = &Clock::now);
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    // Writes "VaultexSrv: <line>" for a request of user `uid`, unless that user's lines are
    // held back. `line` must already be safe: escape what a user supplied.
    void write(std::uint32_t uid, const std::string& line);

    // "\\" for a backslash, "\n", "\r", "\t" and "\xHH" for every other byte that is not
    // printable ASCII.
    [[nodiscard]] static std::string escaped(std::string_view text);

private:
    struct Window {
        Clock::time_point start;
        std::size_t lines = 0;
        std::size_t heldBack = 0;
    };

    std::mutex m_lock;
    std::ostream& m_out;
    std::function<Clock::time_point()> m_now;
    std::map<std::uint32_t, Window> m_windows; // guarded by m_lock
};

// The service process's log, on standard error.
[[nodiscard]] ServiceLog& serviceLog();

} // namespace vx::service
