/*
 * Registers, starts and stops background services in one of two forms behind a common interface.
 * In both, a unit file in the unit directory is the record that a service exists, written and
 * checked by UnitFileStore. The systemd form passes the work to systemctl. The plain form reads
 * the program path back out of the unit file, starts it detached and leaves a pid file in its
 * state folder, from which later calls recognise the running process. forThisMachine chooses the
 * form, with environment variables able to override the choice and the folders.
 */
#include "platform/system/ServiceManager.h"

#include "platform/system/DirectoryHandle.h"
#include "platform/system/HostInfo.h"
#include "platform/system/ProcessRunner.h"
#include "platform/system/SharedObjects.h"
#include "platform/system/TrustedFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vx::platform {
namespace {

constexpr const char* kSystemctl = "/usr/bin/systemctl";

std::error_code fromErrno() {
    return {errno, std::generic_category()};
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Names become file names and systemctl arguments. Without a slash a name cannot leave the unit
// folder, and without a leading '-' it is not taken for an option. The limit of 200 leaves room
// for the suffixes: 200 + ".service.tmp" is 212 characters, below the usual 255 for a file name.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 200 || name.front() == '-' || name.front() == '.') {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.' || c == '@';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string unitPath(const std::string& dir, const std::string& name) {
    return dir + "/" + name + ".service";
}

// Writes to a neighbouring .tmp file and renames it over the target, so a reader sees either no
// new file or the complete text. The data is synced before the rename, otherwise a crash could
// leave the final name with missing content. fchmod sets the exact mode because the umask reduces
// the one given to open. The temporary name is fixed, so two writers of the same path must not run
// at once.
std::error_code writeFileAtomically(const std::string& path, const std::string& text, mode_t mode) {
    std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        return fromErrno();
    }
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            auto error = fromErrno();
            ::close(fd);
            ::unlink(temp.c_str());
            return error;
        }
        done += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, mode);
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        auto error = fromErrno();
        ::unlink(temp.c_str());
        return error;
    }
    return {};
}

// A missing or unreadable file gives an empty string, which execStartOf then turns into an empty
// program path.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Shared by both forms: the unit file is the record that the service exists.
class UnitFileStore {
public:
    explicit UnitFileStore(std::string dir) : m_dir(std::move(dir)) {}

    std::error_code create(const ServiceDefinition& definition) const {
        // The path goes into the unit file as it stands: no blanks, no control characters.
        bool plainPath = !definition.binaryPath.empty() && definition.binaryPath.front() == '/' &&
                         definition.binaryPath.find_first_of(" \t\r\n\\%$\"'") == std::string::npos;
        // A line break in the display name would start a new line in the unit file and could add a
        // setting; '%' introduces a specifier in systemd units.
        bool plainText = definition.displayName.find_first_of("\r\n%") == std::string::npos;
        if (!validName(definition.name) || !plainPath || !plainText) {
            return std::make_error_code(std::errc::invalid_argument);
        }
        std::string path = unitPath(m_dir, definition.name);
        // An existing service is not overwritten; it has to be removed first.
        if (fileExists(path)) {
            return std::make_error_code(std::errc::file_exists);
        }
        return writeFileAtomically(path, unitFileText(definition), 0644);
    }

    std::error_code remove(const std::string& name) const {
        if (!validName(name)) {
            return std::make_error_code(std::errc::invalid_argument);
        }
        if (::unlink(unitPath(m_dir, name).c_str()) != 0) {
            return fromErrno();
        }
        return {};
    }

    bool exists(const std::string& name) const {
        return validName(name) && fileExists(unitPath(m_dir, name));
    }
    // The name is not checked here, so callers validate it before asking for the text.
    std::string text(const std::string& name) const { return readFile(unitPath(m_dir, name)); }

private:
    std::string m_dir;
};

// Changes the unit file itself and leaves everything about the process to systemd, so it keeps no
// pid or other state of its own.
class SystemdServiceManager final : public ServiceManager {
public:
    explicit SystemdServiceManager(std::string unitDir) : m_units(std::move(unitDir)) {}

    std::error_code create(const ServiceDefinition& definition) override {
        if (auto error = m_units.create(definition)) {
            return error;
        }
        // systemd works from its loaded copy of the units, so it must reread them before it can
        // enable the new one. The result of the reload is ignored.
        systemctl({"daemon-reload"});
        if (definition.startType == StartType::Automatic) {
            // Enabling creates the link that the unit's WantedBy line asks for, which starts the
            // service at boot. For any other start type the unit is just left in place.
            if (auto error = systemctl({"enable", unit(definition.name)})) {
                // Not created after all: leave no unit that a second attempt would trip over.
                (void)m_units.remove(definition.name);
                systemctl({"daemon-reload"});
                return error;
            }
        }
        return {};
    }

    std::error_code start(const std::string& name) override {
        if (!validName(name)) {
            return std::make_error_code(std::errc::invalid_argument);
        }
        return systemctl({"start", unit(name)});
    }

    std::error_code stop(const std::string& name) override {
        if (!validName(name)) {
            return std::make_error_code(std::errc::invalid_argument);
        }
        // With --no-block the call returns once the stop is queued, so the service may still be
        // running when this reports success; isRunning tells when it has ended.
        return systemctl({"stop", "--no-block", unit(name)});
    }

    std::error_code remove(const std::string& name) override {
        if (!m_units.exists(name)) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        // Disabling comes first, while the unit file with its [Install] section is still there to
        // tell systemctl which links to delete. Its failure does not stop the removal; the error
        // returned is that of deleting the file.
        systemctl({"disable", unit(name)});
        auto error = m_units.remove(name);
        systemctl({"daemon-reload"});
        return error;
    }

    bool exists(const std::string& name) const override { return m_units.exists(name); }

    bool isRunning(const std::string& name) const override {
        // systemctl() gives an empty error code for exit status 0, which is-active uses for an
        // active unit, hence the negation. A systemctl that cannot be run also reads as not
        // running.
        return validName(name) && !systemctl({"is-active", "--quiet", unit(name)});
    }

    const char* formName() const override { return "systemd"; }

private:
    static std::string unit(const std::string& name) { return name + ".service"; }

    // A start failure keeps its own error, while a nonzero exit status becomes
    // operation_not_permitted whatever its cause.
    static std::error_code systemctl(const std::vector<std::string>& args) {
        auto result = runProgram(kSystemctl, args);
        if (result.error) {
            return result.error;
        }
        return result.exitCode == 0 ? std::error_code{}
                                    : std::make_error_code(std::errc::operation_not_permitted);
    }

    UnitFileStore m_units;
};

// Does without an init system: the unit file serves as the registry, and a pid file identifies the
// process. The start type has no effect in this form, since nothing here starts services at boot.
class PlainServiceManager final : public ServiceManager {
public:
    PlainServiceManager(std::string unitDir, std::string stateDir)
        : m_units(std::move(unitDir)), m_stateDir(std::move(stateDir)) {}

    std::error_code create(const ServiceDefinition& definition) override {
        return m_units.create(definition);
    }

    std::error_code start(const std::string& name) override {
        if (!m_units.exists(name)) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        // Refuses a second instance, whose pid file would replace that of the first and leave the
        // first without a way to be stopped.
        if (runningPid(name) > 0) {
            return std::make_error_code(std::errc::device_or_resource_busy);
        }
        // The whole rest of the ExecStart line is taken as the program. That works because
        // create() refuses paths with blanks, so there are no arguments to split off.
        std::string program = execStartOf(m_units.text(name));
        if (program.empty()) {
            return std::make_error_code(std::errc::invalid_argument);
        }
        // The state folder and the runtime folder above it are root's and writable by nobody
        // else (the daemons repair the runtime folder the same way), so no other user can
        // put a name of hers where the log and the pid file go.
        DirectoryHandle state;
        if (auto error = prepareTrustedFolder(folderOf(m_stateDir), vaultexGroupId().value_or(0), 0750)) {
            return error;
        }
        if (auto error = prepareTrustedFolder(m_stateDir, 0, 0750)) {
            return error;
        }
        if (auto error = openTrustedFolder(m_stateDir, ::geteuid(), state)) {
            return error;
        }
        int log = -1;
        const std::string logName = name + ".log";
        if (state.openOwnFile(logName, O_WRONLY | O_CREAT | O_APPEND, 0640, log)) {
            // Not our own file (a link, or something else in its place): a new log replaces it.
            (void)state.removeFile(logName);
            if (auto error = state.openOwnFile(logName, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0640, log)) {
                return error;
            }
        }
        // The daemon has its own copies of the log descriptor as standard output and error, so the
        // caller's can be closed whether or not the start succeeded.
        auto spawned = spawnDetached(program, {}, log);
        ::close(log);
        if (spawned.error) {
            return spawned.error;
        }
        // The start time is read right after the start and saved next to the pid, for example
        // "4242 987654". runningPid compares it later to tell this process from another one that
        // received the same number.
        auto started = startTimeOf(spawned.pid);
        if (!started) {
            return std::make_error_code(std::errc::no_such_process); // it ended at once
        }
        return state.placeFile(name + ".pid", std::to_string(spawned.pid) + " " + *started + "\n",
                               ::geteuid(), ::getegid(), 0644);
    }

    // Sends the signal and returns without waiting for the process to end. The pid file stays;
    // once the process is gone, runningPid no longer accepts it.
    std::error_code stop(const std::string& name) override {
        pid_t pid = runningPid(name);
        if (pid <= 0) {
            return std::make_error_code(std::errc::no_such_process);
        }
        if (::kill(pid, SIGTERM) != 0) {
            return fromErrno();
        }
        return {};
    }

    std::error_code remove(const std::string& name) override {
        if (!m_units.exists(name)) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        // Does not stop the process. Stop the service first: without its unit file runningPid has
        // no program to compare with, and stop() then reports no_such_process.
        return m_units.remove(name);
    }

    bool exists(const std::string& name) const override { return m_units.exists(name); }
    bool isRunning(const std::string& name) const override { return runningPid(name) > 0; }
    const char* formName() const override { return "plain"; }

private:
    // The pid from the pid file, if that very process still runs the service's program. The
    // pid file counts only as a regular file of ours in our own trusted state folder; it holds
    // the process's start time, so a recycled pid never receives our stop signal, and the
    // process must run the program of the service's unit.
    pid_t runningPid(const std::string& name) const {
        DirectoryHandle state;
        int fd = -1;
        // An error code is true on failure, so the chain ends at the first step that fails, and
        // `fd` is open only when all have passed.
        if (!validName(name) || openTrustedFolder(m_stateDir, ::geteuid(), state) ||
            state.openOwnFile(name + ".pid", O_RDONLY, 0, fd)) {
            return -1;
        }
        char buffer[128] = {};
        const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        std::istringstream in(std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0));
        long pid = 0;
        std::string started;
        // Besides unreadable text this refuses 0 and negative numbers, which kill() would apply to
        // whole process groups, and 1, which is init.
        if (!(in >> pid >> started) || pid <= 1) {
            return -1;
        }
        auto now = startTimeOf(static_cast<pid_t>(pid));
        // Comparing the start times as text is enough, because both strings come from startTimeOf.
        if (!now || *now != started ||
            !runsProgram(static_cast<pid_t>(pid), execStartOf(m_units.text(name)))) {
            return -1;
        }
        return static_cast<pid_t>(pid);
    }

    // Whether the process's executable is `program` (or was, before the file was replaced).
    static bool runsProgram(pid_t pid, const std::string& program) {
        char target[4096];
        const std::string link = "/proc/" + std::to_string(pid) + "/exe";
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        // readlink cuts a long path without an error, so a completely filled buffer counts as
        // unknown.
        if (program.empty() || length <= 0 || static_cast<std::size_t>(length) == sizeof target) {
            return false;
        }
        std::string exe(target, static_cast<std::size_t>(length));
        char resolved[4096];
        // /proc/<pid>/exe shows the path with its links resolved, so the configured path is
        // resolved too. If that fails, for instance because the file was deleted, it is compared
        // as written.
        const std::string wanted = ::realpath(program.c_str(), resolved) != nullptr ? resolved : program;
        // The kernel appends " (deleted)" once the running file has been unlinked, as happens when
        // an update replaces it.
        return exe == wanted || exe == wanted + " (deleted)";
    }

    // Field 22 of /proc/<pid>/stat (start time in clock ticks since boot); none for a
    // process that is gone or a zombie.
    static std::optional<std::string> startTimeOf(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return std::nullopt;
        }
        // The command name is in parentheses and may itself contain blanks and parentheses, so the
        // search goes from the right: in "4242 (my (app)) S 1" the last ')' ends the name, and
        // close + 2 is the position of "S".
        auto close = line.rfind(')');
        if (close == std::string::npos) {
            return std::nullopt;
        }
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        std::vector<std::string> values;
        while (fields >> field) {
            values.push_back(field);
        }
        // values[0] is field 3 (state), so field 22 is values[19].
        if (values.size() < 20 || values[0] == "Z") {
            return std::nullopt;
        }
        return values[19];
    }

    UnitFileStore m_units;
    std::string m_stateDir;
};

// A variable that is set but empty counts as unset.
std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

} // namespace

// Both forms depend on this text: systemd loads it as a unit, and the plain form finds the program
// again through execStartOf. The ExecStart line must therefore stay on one line with nothing
// before the key.
std::string unitFileText(const ServiceDefinition& definition) {
    std::string text;
    text += "[Unit]\n";
    text += "Description=" + definition.displayName + "\n";
    text += "\n[Service]\n";
    text += "Type=simple\n";
    text += "ExecStart=" + definition.binaryPath + "\n";
    text += "Restart=no\n";
    text += "\n[Install]\n";
    text += "WantedBy=multi-user.target\n";
    return text;
}

// Returns what follows the first line that starts with "ExecStart=", whose length is the 10 cut
// off: "ExecStart=/opt/app/daemon" gives "/opt/app/daemon". Empty when no line matches.
std::string execStartOf(const std::string& unitText) {
    std::istringstream in(unitText);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("ExecStart=", 0) == 0) {
            return line.substr(10);
        }
    }
    return {};
}

std::string ServiceManager::unitDirectory() {
    return envOr("VAULTEX_UNIT_DIR", "/etc/systemd/system");
}

std::string ServiceManager::stateDirectory() {
    return envOr("VAULTEX_RUNTIME_DIR", "/run/vaultex") + "/services";
}

std::unique_ptr<ServiceManager> ServiceManager::forThisMachine() {
    std::string forced = envOr("VAULTEX_SERVICE_MANAGER", "");
    // The folder /run/systemd/system exists when systemd is the running init, not merely
    // installed. A forced value overrides this test, and any non-empty value other than "systemd"
    // selects the plain form.
    bool systemd = forced.empty() ? fileExists("/run/systemd/system") : forced == "systemd";
    if (systemd) {
        return makeSystemdServiceManager(unitDirectory());
    }
    return makePlainServiceManager(unitDirectory(), stateDirectory());
}

std::unique_ptr<ServiceManager> makeSystemdServiceManager(std::string unitDir) {
    return std::make_unique<SystemdServiceManager>(std::move(unitDir));
}

std::unique_ptr<ServiceManager> makePlainServiceManager(std::string unitDir, std::string stateDir) {
    return std::make_unique<PlainServiceManager>(std::move(unitDir), std::move(stateDir));
}

} // namespace vx::platform
