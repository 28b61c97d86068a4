#pragma once

#include <functional>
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

// The shell words that run a command as `user`, with the groups the system gives that user.
std::string asUser(const std::string& user);

// Makes the calling process `user` (with that user's groups from the system); false when it
// could not. "root" leaves the process as it is.
bool becomeUser(const std::string& user);

// Runs `body` in a child process that has become `user`; answers the child's exit code.
int runAs(const std::string& user, const std::function<int()>& body);

} // namespace vx::testing
