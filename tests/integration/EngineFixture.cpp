/*
 * Runs a driver daemon and a service as child processes of a test, with files, mount root and
 * channel names of their own, and runs command lines against them. The constructor makes the
 * folders and names, start() writes the configuration and brings up the driver before the service,
 * and the destructor takes things down with the service first. A pid of -1 means there is no
 * process to stop. Daemons get their settings as plain strings through spawn(), commands as quoted
 * shell text from environment(), so a setting that both need is kept in two places.
 */
#include "tests/integration/EngineFixture.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vx::testing {
namespace {

// Returns the child's pid at once, before it is known whether execv worked. If it did not, the
// child leaves with 127, and the callers see that through waitpid in their ready loops. Appending
// to the log puts a restarted daemon's output below that of the one before.
int spawn(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env, const std::string& logFile) {
    const int pid = ::fork();
    if (pid == 0) {
        const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(log, 1);
        ::dup2(log, 2);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        // Nothing else of the test's: a daemon left behind by a test that crashed would keep,
        // for one, the integration lock that `flock` handed down, and every other run waits.
        ::close_range(3, ~0U, 0);
        for (const std::string& assignment : env) {
            ::putenv(const_cast<char*>(assignment.c_str()));
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Polls up to 200 times at 50 ms after SIGTERM, about 10 seconds, then uses SIGKILL. Either way
// the child is reaped and the caller's pid becomes -1, so a second call does nothing and cannot
// signal a stranger that was given the same pid.
void stopProcess(int& pid) {
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace

EngineFixture::EngineFixture() {
    char pattern[] = "/tmp/vx-engine-XXXXXX";
    // mkdtemp creates the folder with mode 0700; the chmod to 0755 lets the users of cliAs() reach
    // their own files below it.
    m_base = ::mkdtemp(pattern);
    ::chmod(m_base.c_str(), 0755);
    m_runtimeDir = m_base + "/run";
    m_mountRoot = m_base + "/media";
    std::filesystem::create_directories(m_mountRoot);
    // Channel objects live in /dev/shm, which the whole machine shares, so pid and random number
    // keep parallel runs apart. The closing underscore matters to the wildcard in releaseAll():
    // vxtest12x3_ does not match the objects of vxtest12x34_.
    m_prefix =
        "vxtest" + std::to_string(::getpid()) + "x" + std::to_string(std::random_device{}() % 100000) + "_";
}

EngineFixture::~EngineFixture() {
    // Mounts have to be gone first, because remove_all would walk into a mounted disk and delete
    // its files.
    releaseAll();
    std::error_code ignored;
    std::filesystem::remove_all(m_base, ignored);
}

std::string EngineFixture::environment() const {
    return "VAULTEX_RUNTIME_DIR=" + shellQuote(m_runtimeDir) +
           " VAULTEX_MOUNT_ROOT=" + shellQuote(m_mountRoot) + " VAULTEX_CHANNEL_PREFIX=" + m_prefix +
           " VAULTEX_KRNL_CONFIG=" + shellQuote(m_base + "/VaultexKrnl.conf") +
           " VAULTEX_CONFIG=" + shellQuote(m_base + "/vaultex.conf") + " VAULTEX_SERVICE_MANAGER=plain" +
           " VAULTEX_SAMBA_CONF=" + shellQuote(m_base + "/smb.conf") + m_extraEnvironment;
}

void EngineFixture::applyEnvironment() const {
    ::setenv("VAULTEX_RUNTIME_DIR", m_runtimeDir.c_str(), 1);
    ::setenv("VAULTEX_MOUNT_ROOT", m_mountRoot.c_str(), 1);
    ::setenv("VAULTEX_CHANNEL_PREFIX", m_prefix.c_str(), 1);
    ::setenv("VAULTEX_KRNL_CONFIG", (m_base + "/VaultexKrnl.conf").c_str(), 1);
}

// The driver options are written to the file here and nowhere else, so they must be set before
// this call. A driver restarted later through startDriver() gets the same file.
bool EngineFixture::start() {
    std::ofstream(m_base + "/VaultexKrnl.conf") << "[Options]\n" << m_driverOptions;
    // Samba user shares in a folder of our own.
    std::filesystem::create_directories(m_base + "/usershares");
    ::chmod((m_base + "/usershares").c_str(), 01770);
    // "usershare owner only = no" lets a user share a folder that belongs to somebody else.
    std::ofstream(m_base + "/smb.conf") << "[global]\nusershare path = " << m_base << "/usershares\n"
                                        << "usershare max shares = 10\nusershare owner only = no\n";
    return startDriver() && startService();
}

// The service counts as up once a client gets "service: running" back; a living process alone is
// not enough. The pid is overwritten, so an earlier service must have been stopped before.
bool EngineFixture::startService() {
    const std::vector<std::string> env{
        "VAULTEX_RUNTIME_DIR=" + m_runtimeDir,
        "VAULTEX_MOUNT_ROOT=" + m_mountRoot,
        "VAULTEX_CHANNEL_PREFIX=" + m_prefix,
        "VAULTEX_KRNL_CONFIG=" + m_base + "/VaultexKrnl.conf",
        "VAULTEX_SERVICE_MANAGER=plain",
        "VAULTEX_CONFIG=" + m_base + "/vaultex.conf",
        "VAULTEX_UNIT_DIR=" + m_base + "/units",
        "VAULTEX_SAMBA_CONF=" + m_base + "/smb.conf",
        // The stop notice goes to the desktop programs below this folder only, never to the
        // machine's own users' programs.
        "VAULTEX_USER_RUNTIME_ROOT=" + userRuntimeRoot(),
    };
    m_servicePid = spawn(VX_SERVICE_PATH, {}, env, m_base + "/service.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(m_servicePid, nullptr, WNOHANG) == m_servicePid) {
            return false;
        }
        if (cli("version").output.find("service: running") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Searches the log from its old end onwards. If a killed driver left 500 bytes, the search begins
// at offset 500 and cannot find the old ready line. On the first start there is no log, readText()
// gives an empty string and the offset is 0.
bool EngineFixture::startDriver() {
    // A new daemon writes its ready line below those of the ones before it.
    const std::size_t from = readText(m_base + "/driver.log").size();
    const std::vector<std::string> env{"VAULTEX_RUNTIME_DIR=" + m_runtimeDir,
                                       "VAULTEX_KRNL_CONFIG=" + m_base + "/VaultexKrnl.conf"};
    m_driverPid =
        spawn(VX_KRNL_PATH, {"--runtime-dir", m_runtimeDir, "--config", m_base + "/VaultexKrnl.conf"}, env,
              m_base + "/driver.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(m_driverPid, nullptr, WNOHANG) == m_driverPid) {
            return false;
        }
        if (readText(m_base + "/driver.log").find("VaultexKrnl: ready", from) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void EngineFixture::killDriver() {
    if (m_driverPid > 0) {
        ::kill(m_driverPid, SIGKILL);
        ::waitpid(m_driverPid, nullptr, 0);
        m_driverPid = -1;
    }
}

void EngineFixture::stopService() {
    stopProcess(m_servicePid);
}

void EngineFixture::stopDriver() {
    stopProcess(m_driverPid);
}

std::string EngineFixture::log() const {
    std::stringstream text;
    for (const char* name : {"driver.log", "service.log"}) {
        std::ifstream in(m_base + "/" + name);
        text << "---- " << name << "\n" << in.rdbuf();
    }
    return text.str();
}

CliResult EngineFixture::cli(const std::string& arguments, const std::string& input,
                             int timeoutSeconds) const {
    std::string command = environment() + " " + VX_CLI_PATH + " " + arguments;
    if (!input.empty()) {
        // There is one input file for the whole fixture, rewritten by each call with input, so two
        // such calls must not run at the same time.
        writeText(m_base + "/.stdin", input);
        command += " < " + shellQuote(m_base + "/.stdin");
    } else {
        command += " < /dev/null";
    }
    return run(command, timeoutSeconds);
}

CliResult EngineFixture::cliAs(const std::string& user, const std::string& arguments,
                               const std::string& input, int timeoutSeconds) const {
    // setpriv expects a program, not shell assignments, so `env` stands between the two and sets
    // the variables. The input file is opened by the calling shell, so the user needs no right to
    // read it.
    std::string command = "setpriv --reuid=" + user + " --regid=$(id -g " + user + ") --init-groups env " +
                          environment() + " " + VX_CLI_PATH + " " + arguments;
    if (!input.empty()) {
        writeText(m_base + "/.stdin", input);
        command += " < " + shellQuote(m_base + "/.stdin");
    } else {
        command += " < /dev/null";
    }
    return run(command, timeoutSeconds);
}

CliResult EngineFixture::shell(const std::string& command, int timeoutSeconds) const {
    // Quoting makes the command one argument of sh -c. If `a; b` were appended as it is, the
    // assignments would reach a but not b.
    return run(environment() + " sh -c " + shellQuote(command), timeoutSeconds);
}

std::string EngineFixture::digest(const std::string& file) const {
    // cut drops the file name, so equal contents at two paths give equal results.
    auto result = run("sha256sum " + shellQuote(file) + " | cut -d' ' -f1", 60);
    return result.output;
}

void EngineFixture::writeText(const std::string& file, const std::string& text) const {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::string EngineFixture::readText(const std::string& file) const {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void EngineFixture::releaseAll() {
    // Skipped when either pid is -1, as after killDriver() or stopService(); the steps below then
    // clear the mounts without the daemons' help.
    if (m_driverPid > 0 && m_servicePid > 0) {
        (void)cli("unmount --all --force", {}, 60);
    }
    stopService();
    // Whatever is still mounted below the mount root or attached to this runtime dir's volume
    // files goes before the driver stops, so that nothing waits on a vanished volume.
    run("for m in $(awk '{print $2}' /proc/self/mounts | grep '^" + m_mountRoot +
            "/'); do umount -l \"$m\"; done; "
            "losetup -a 2>/dev/null | grep '" +
            m_runtimeDir + "/volumes/' | cut -d: -f1 | xargs -r -n1 losetup -d; true",
        60);
    stopDriver();
    // Detached lazily so that a mount left here is out of the way before the destructor deletes
    // the runtime dir. The final `true` covers the usual case of nothing being mounted.
    run("umount -l " + shellQuote(m_runtimeDir + "/volumes") + " 2>/dev/null; true", 30);
    run("rm -f /dev/shm/" + m_prefix + "* /dev/shm/sem." + m_prefix + "*; true", 30);
}

} // namespace vx::testing
