#pragma once

#include <functional>
#include <initializer_list>
#include <string>

// Real users for the tests that probe what one user can do to another: members of the group
// vaultex and users outside it, made with useradd when missing (and left on the machine).
namespace vx::testing {

struct TestUser {
    const char* name;
    bool member; // of the group vaultex
};

// Makes the group vaultex and each user, and puts each in or out of the group.
void ensureUsers(std::initializer_list<TestUser> users);

// Makes this process `user`, with the groups the system gives that user (root stays root);
// false when that fails.
[[nodiscard]] bool becomeUser(const std::string& user);

// Runs `body` in a child process that has become `user` (with the groups the system gives
// that user, or root unchanged); answers the child's exit code (121 when it did not exit).
int runAs(const std::string& user, const std::function<int()>& body);

// The shell words that run a command as `user`, with the groups the system gives that user.
std::string asUser(const std::string& user);

} // namespace vx::testing
