/*
 * Runs the driver daemon as a child process in a temporary folder of its own and cleans up the
 * loop devices and mounts made through it. The constructor makes the folder, startDaemon forks the
 * daemon with its output sent to a log file, and that log is also how readiness is found out.
 * m_pid is positive only while there is a child to signal and reap. Loop devices and mounts are
 * recorded as they are made, so that releaseAll can undo them before the daemon is stopped and the
 * folder removed.
 */
#include "tests/integration/DaemonFixture.h"

#include "platform/system/UnixSocket.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vx::testing {

DaemonFixture::DaemonFixture() {
    char pattern[] = "/tmp/vx-daemon-XXXXXX";
    m_base = ::mkdtemp(pattern);
    ::chmod(m_base.c_str(), 0755); // tests that run clients as other users reach files below it
    m_runtimeDir = m_base + "/run";
}

DaemonFixture::~DaemonFixture() {
    releaseAll();
    // A daemon halted by SIGSTOP would not act on SIGTERM, so it is continued first.
    if (m_pid > 0) {
        ::kill(m_pid, SIGCONT);
        stopDaemon();
    }
    // A daemon that died leaves its volumes mount behind; clear it before removing files.
    run("umount -l " + m_runtimeDir + "/volumes 2>/dev/null; true");
    std::error_code ignored;
    std::filesystem::remove_all(m_base, ignored);
}

bool DaemonFixture::startDaemon(const std::string& configText) {
    std::string config = m_base + "/VaultexKrnl.conf";
    std::ofstream(config) << "[Options]\n" << configText;
    std::ofstream(m_base + "/daemon.log", std::ios::trunc).close(); // only this run's lines
    m_pid = ::fork();
    if (m_pid == 0) {
        int log = ::open((m_base + "/daemon.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(log, 2);
        ::dup2(log, 1);
        ::close_range(3, ~0U, 0); // nothing of the test's (the integration lock) outlives it
        ::execl(VX_KRNL_PATH, "VaultexKrnl", "--runtime-dir", m_runtimeDir.c_str(), "--config",
                config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // A daemon that ends before it is ready, or an exec that fails with 127, is seen here at
        // once instead of after 20 s.
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        if (daemonLog().find("VaultexKrnl: ready") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On a timeout m_pid is kept, so the destructor still stops the process.
    return false;
}

int DaemonFixture::stopDaemon() {
    if (m_pid <= 0) {
        return -1;
    }
    ::kill(m_pid, SIGTERM);
    return waitDaemon();
}

void DaemonFixture::signalDaemon(int signal) {
    // After the daemon has ended m_pid is -1, and kill with -1 would signal every process the test
    // may signal.
    if (m_pid > 0) {
        ::kill(m_pid, signal);
    }
}

// Returns the exit code, 128 plus the signal number for a death by signal (143 for SIGTERM), -1
// without a daemon and -2 when it had to be killed after the timeout.
int DaemonFixture::waitDaemon(int timeoutSeconds) {
    if (m_pid <= 0) {
        return -1;
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pid_t ended = 0;
    while ((ended = ::waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    bool timedOut = ended == 0;
    if (timedOut) {
        ::kill(m_pid, SIGCONT);
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    m_pid = -1;
    if (timedOut) {
        return -2;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string DaemonFixture::daemonLog() const {
    std::ifstream file(m_base + "/daemon.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string DaemonFixture::makeFile(const std::string& name, std::uint64_t size) {
    std::string path = m_base + "/" + name;
    std::ofstream(path).close();
    // resize_file extends the empty file without writing data, so it reads as zeros and, where the
    // file system allows holes, takes little space.
    std::filesystem::resize_file(path, size);
    return path;
}

std::string DaemonFixture::attachLoop(const std::string& file, bool readOnly) {
    auto result =
        run("losetup --find --show --direct-io=on " + std::string(readOnly ? "--read-only " : "") + file);
    if (result.exitCode != 0) {
        std::fprintf(stderr, "losetup failed: %s\n", result.output.c_str());
        return {};
    }
    std::string device = result.output.substr(0, result.output.find('\n'));
    m_loops.push_back(device);
    return device;
}

bool DaemonFixture::detachLoop(const std::string& device) {
    if (std::find(m_loops.begin(), m_loops.end(), device) == m_loops.end()) {
        return false;
    }
    // Forgotten before losetup runs, so releaseAll does not detach it a second time, even if this
    // attempt fails.
    m_loops.erase(std::remove(m_loops.begin(), m_loops.end(), device), m_loops.end());
    return run("losetup -d " + device, 30).exitCode == 0;
}

std::string DaemonFixture::mountFileSystem(const std::string& device, const std::string& name,
                                           bool readOnly) {
    std::string point = m_base + "/" + name;
    std::filesystem::create_directories(point);
    auto result = run("mount " + std::string(readOnly ? "-o ro " : "") + device + " " + point);
    if (result.exitCode != 0) {
        std::fprintf(stderr, "mount failed: %s\n", result.output.c_str());
        return {};
    }
    m_mounts.push_back(point);
    return point;
}

bool DaemonFixture::unmountFileSystem(const std::string& mountPoint, bool lazy) {
    m_mounts.erase(std::remove(m_mounts.begin(), m_mounts.end(), mountPoint), m_mounts.end());
    // A plain umount is tried first; if it fails, for instance on a busy mount, the lazy one takes
    // it out of the tree.
    std::string command =
        lazy ? "umount -l " + mountPoint : "umount " + mountPoint + " || umount -l " + mountPoint;
    return run(command, 30).exitCode == 0;
}

void DaemonFixture::releaseAll() {
    // Newest first, so a mount inside another goes before it; file systems go before the loop
    // devices they may stand on.
    for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it) {
        run("umount " + *it + " 2>/dev/null || umount -l " + *it, 30);
    }
    m_mounts.clear();
    for (auto it = m_loops.rbegin(); it != m_loops.rend(); ++it) {
        run("losetup -d " + *it, 30);
    }
    m_loops.clear();
}

} // namespace vx::testing
