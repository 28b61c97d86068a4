#include "tests/integration/Shell.h"

#include <array>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::testing {

std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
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
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string asUser(const std::string& user) {
    return "setpriv --reuid=" + user + " --regid=$(id -g " + user + ") --init-groups ";
}

bool becomeUser(const std::string& user) {
    if (user == "root") {
        return true;
    }
    passwd* entry = ::getpwnam(user.c_str());
    return entry != nullptr && ::initgroups(user.c_str(), entry->pw_gid) == 0 &&
           ::setgid(entry->pw_gid) == 0 && ::setuid(entry->pw_uid) == 0;
}

int runAs(const std::string& user, const std::function<int()>& body) {
    const int pid = ::fork();
    if (pid == 0) {
        ::_exit(becomeUser(user) ? body() : 120);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 121;
}

} // namespace vx::testing
