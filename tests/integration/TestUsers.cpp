/*
 * Sets up system accounts and runs work under them, either as a function in a forked child or as a
 * command behind a setpriv prefix.
 */
#include "tests/integration/TestUsers.h"

#include "tests/integration/Shell.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::testing {

void ensureUsers(std::initializer_list<TestUser> users) {
    (void)run("getent group vaultex >/dev/null || groupadd --system vaultex");
    for (const TestUser& user : users) {
        const std::string name = user.name;
        (void)run("id -u " + name + " >/dev/null 2>&1 || useradd -M -N -s /usr/sbin/nologin " + name);
        (void)run(user.member ? "usermod -a -G vaultex " + name
                              : "gpasswd -d " + name + " vaultex >/dev/null 2>&1; true");
    }
}

bool becomeUser(const std::string& user) {
    if (user == "root") {
        return true;
    }
    passwd* entry = ::getpwnam(user.c_str());
    // Groups and gid come before setuid, because once root is given up the process may no longer
    // change them.
    return entry != nullptr && ::initgroups(user.c_str(), entry->pw_gid) == 0 &&
           ::setgid(entry->pw_gid) == 0 && ::setuid(entry->pw_uid) == 0;
}

int runAs(const std::string& user, const std::function<int()>& body) {
    const int pid = ::fork();
    // _exit keeps the child from running exit handlers and flushing stdio buffers inherited from
    // the parent; 120 reports a failed switch.
    if (pid == 0) {
        ::_exit(becomeUser(user) ? body() : 120);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 121;
}

std::string asUser(const std::string& user) {
    // The $(id -g ...) is expanded only when a shell, such as the one in run(), executes the line.
    return "setpriv --reuid=" + user + " --regid=$(id -g " + user + ") --init-groups ";
}

} // namespace vx::testing
