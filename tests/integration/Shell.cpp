/*
 * Runs a command through a shell under a time limit and collects its merged output and exit code;
 * quoting carries the whole command to the inner sh as one argument.
 */
#include "tests/integration/Shell.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::testing {

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A quote cannot be escaped inside single quotes, so close, add \' and reopen: a'b becomes
        // 'a'\''b'.
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

CommandResult run(const std::string& command, int timeoutSeconds) {
    const std::string wrapped =
        "timeout -s KILL " + std::to_string(timeoutSeconds) + " sh -c " + shellQuote(command) + " 2>&1";
    CommandResult result;
    FILE* pipe = ::popen(wrapped.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> chunk{};
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) {
        result.output += chunk.data();
    }
    const int status = ::pclose(pipe);
    // Death by signal maps to 128 plus its number, so SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace vx::testing
