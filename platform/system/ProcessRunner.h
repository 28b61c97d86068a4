#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Runs outside programs by absolute path with an argument vector: never through a shell,
// with a fixed, minimal environment, stdin from /dev/null and every other descriptor closed.
namespace vx::platform {

struct RunOptions {
    // Called with each piece of the program's standard output and error as it arrives.
    std::function<void(std::string_view)> onOutput;
    // Extra "NAME=value" entries for the child's environment.
    std::vector<std::string> environment;
};

struct RunResult {
    std::error_code error; // the program could not be started (or the path is not absolute)
    int exitCode = -1;     // -1 when it was ended by a signal
    std::string output;    // standard output and error, interleaved

    [[nodiscard]] bool succeeded() const { return !error && exitCode == 0; }
};

[[nodiscard]] RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                                   const RunOptions& options = {});

// Starts a long-running program detached from the caller (own session, reparented to
// init), its output going to logFd (the caller's open log, which it still closes). Returns its process id, or
// the error when it could not be started; exec failures are reported, not hidden in the child.
struct SpawnResult {
    std::error_code error;
    int pid = -1;
};
[[nodiscard]] SpawnResult spawnDetached(const std::string& path, const std::vector<std::string>& args,
                                        int logFd);

} // namespace vx::platform
