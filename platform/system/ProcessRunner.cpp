/*
 * Starts programs with fork and execve and tells a failed start apart from a program that ran and
 * failed. Both entry points build their argument arrays before forking and share execChild, which
 * sends errno through a close-on-exec pipe: a successful exec closes that pipe, so end-of-file
 * means the program started. runProgram collects the output until it ends and then reaps the
 * child. spawnDetached forks twice and gets the daemon's pid and error back from the middle
 * process.
 */
#include "platform/system/ProcessRunner.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::platform {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The returned pointers point into `storage`, which must outlive them and stay unchanged. It is
// filled completely before the first pointer is taken, because growing the vector afterwards could
// move the strings.
std::vector<char*> argvOf(const std::string& path, const std::vector<std::string>& args,
                          std::vector<std::string>& storage) {
    storage.clear();
    storage.push_back(path);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : storage) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Builds the child's whole environment; nothing is inherited from the caller. LC_ALL=C keeps the
// messages of the programs untranslated. As in argvOf, the pointers are valid as long as `storage`
// is.
std::vector<char*> envOf(const std::vector<std::string>& extra, std::vector<std::string>& storage) {
    storage = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C", "LANG=C"};
    storage.insert(storage.end(), extra.begin(), extra.end());
    std::vector<char*> env;
    for (auto& s : storage) {
        env.push_back(s.data());
    }
    env.push_back(nullptr);
    return env;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void execChild(const char* path, char* const* argv, char* const* env, int outFd, int errorFd) {
    int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0) {
        ::dup2(devNull, STDIN_FILENO);
    }
    // The copies made by dup2 do not carry the close-on-exec flag, so they survive the exec while
    // the original descriptor goes away.
    if (outFd >= 0) {
        ::dup2(outFd, STDOUT_FILENO);
        ::dup2(outFd, STDERR_FILENO);
    }
    ::signal(SIGPIPE, SIG_DFL);
    // Blocked and ignored signals are inherited through execve. A caller that has blocked SIGTERM
    // or ignores SIGPIPE, as blockTerminationSignals does, would otherwise pass that on to the
    // program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Keep the error pipe (close-on-exec) open; close everything else above stderr.
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != errorFd) {
            ::close(fd);
        }
    }
    ::execve(path, argv, env);
    // execve returns only on failure. The errno goes to the parent as a raw int, and _exit skips
    // the exit handlers and buffered output copied from the parent.
    int code = errno;
    if (errorFd >= 0) {
        [[maybe_unused]] auto n = ::write(errorFd, &code, sizeof code);
    }
    ::_exit(127);
}

} // namespace

RunResult runProgram(const std::string& path, const std::vector<std::string>& args,
                     const RunOptions& options) {
    RunResult result;
    if (path.empty() || path.front() != '/') {
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    std::vector<std::string> argStorage;
    std::vector<std::string> envStorage;
    // Prepared before the fork because allocating memory is not allowed between fork and exec.
    auto argv = argvOf(path, args, argStorage);
    auto env = envOf(options.environment, envStorage);

    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        result.error = lastError();
        return result;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        result.error = lastError();
        ::close(out[0]);
        ::close(out[1]);
        return result;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        result.error = lastError();
        for (int fd : {out[0], out[1], err[0], err[1]}) {
            ::close(fd);
        }
        return result;
    }
    if (pid == 0) {
        execChild(path.c_str(), argv.data(), env.data(), out[1], err[1]);
    }
    ::close(out[1]);
    ::close(err[1]);

    std::array<char, 4096> buffer{};
    // Reading ends when the last write end of the pipe is closed, which is why the parent has just
    // closed its own. The output is drained before waitpid: a child blocked on a full pipe would
    // never exit. A descendant that keeps the program's standard output open also keeps this loop
    // going.
    for (;;) {
        ssize_t n = ::read(out[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        result.output.append(chunk);
        if (options.onOutput) {
            options.onOutput(chunk);
        }
    }
    ::close(out[0]);

    // Zero bytes mean that exec succeeded and closed the pipe; a complete int is the errno of the
    // failed exec.
    int execErrno = 0;
    ssize_t got;
    do {
        got = ::read(err[0], &execErrno, sizeof execErrno);
    } while (got < 0 && errno == EINTR);
    ::close(err[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The child's exit code 127 is dropped in this case, so a program that itself exits with 127
    // still appears as an ordinary exit code.
    if (got == static_cast<ssize_t>(sizeof execErrno)) {
        result.error = {execErrno, std::generic_category()};
        return result;
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

SpawnResult spawnDetached(const std::string& path, const std::vector<std::string>& args, int logFd) {
    SpawnResult result;
    if (path.empty() || path.front() != '/') {
        result.error = std::make_error_code(std::errc::invalid_argument);
        return result;
    }
    // The child keeps the caller's environment: a daemon started this way finds the same
    // runtime directory and configuration as its starter.
    std::vector<std::string> argStorage;
    auto argv = argvOf(path, args, argStorage);

    // Carries two ints from the middle process to the caller: the daemon's pid, then an errno.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        result.error = lastError();
        return result;
    }
    const int log = logFd;
    pid_t middle = ::fork();
    if (middle < 0) {
        result.error = lastError();
        ::close(report[0]);
        ::close(report[1]);
        return result;
    }
    if (middle == 0) {
        // The middle process starts the daemon in a session of its own, waits only for its
        // exec to succeed or fail, and leaves: the daemon is reparented to init and never
        // lingers as our zombie.
        ::setsid();
        // A second pipe, between the daemon and the middle process, for the result of the exec.
        // The middle process closes its write end, or its read would never see the end-of-file
        // that signals success.
        int exec[2];
        int code = 0;
        pid_t daemon = -1;
        if (::pipe2(exec, O_CLOEXEC) != 0) {
            code = errno;
        } else {
            daemon = ::fork();
            if (daemon < 0) {
                code = errno;
            } else if (daemon == 0) {
                execChild(path.c_str(), argv.data(), environ, log, exec[1]);
            } else {
                ::close(exec[1]);
                ssize_t got;
                do {
                    got = ::read(exec[0], &code, sizeof code);
                } while (got < 0 && errno == EINTR);
                // No complete errno arrived, so the exec went through.
                if (got != static_cast<ssize_t>(sizeof code)) {
                    code = 0;
                }
            }
        }
        // A daemon whose exec failed also has a pid, but it is reported as -1 so that the caller
        // cannot mistake it for a running one.
        int reported = code == 0 ? daemon : -1;
        [[maybe_unused]] auto a = ::write(report[1], &reported, sizeof reported);
        [[maybe_unused]] auto b = ::write(report[1], &code, sizeof code);
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    // Reaps the middle process. Waiting before reading cannot deadlock, since the two ints fit
    // easily into the pipe's buffer.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int pid = -1;
    int code = 0;
    ssize_t got = ::read(report[0], &pid, sizeof pid);
    ssize_t gotCode = ::read(report[0], &code, sizeof code);
    ::close(report[0]);
    if (got != static_cast<ssize_t>(sizeof pid) || gotCode != static_cast<ssize_t>(sizeof code) || pid <= 0) {
        // ECHILD stands in when the middle process ended without reporting an errno.
        result.error = {code != 0 ? code : ECHILD, std::generic_category()};
        return result;
    }
    result.pid = pid;
    return result;
}

} // namespace vx::platform
