#pragma once

#include <string>

namespace vx::testing {

struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output and standard error
};

// `text` as one shell word, in single quotes.
std::string shellQuote(const std::string& text);

// Runs a shell command (killed after timeoutSeconds).
CommandResult run(const std::string& command, int timeoutSeconds = 120);

} // namespace vx::testing
