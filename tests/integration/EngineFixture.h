#pragma once

#include "tests/integration/Shell.h"

#include <string>

// The driver daemon and the helper service as private processes (their own runtime dir,
// mount root and channel names below a temporary folder), and vaultex-cli run against them.
// Everything is released when the fixture goes: disks unmounted (forcibly), daemons stopped,
// leftover mounts and loop devices of this runtime dir removed, channel objects unlinked.
namespace vx::testing {

using CliResult = CommandResult;

class EngineFixture {
public:
    EngineFixture();
    ~EngineFixture();
    EngineFixture(const EngineFixture&) = delete;
    EngineFixture& operator=(const EngineFixture&) = delete;

    // Lines for the driver's [Options] section, written when start() runs.
    void setDriverOptions(std::string lines) { m_driverOptions = std::move(lines); }
    // Assignments added to environment() (for vaultex-cli and shell commands).
    void addEnvironment(const std::string& assignments) { m_extraEnvironment += " " + assignments; }

    // Starts VaultexKrnl, then VaultexSrv; false (see log()) when either does not come up.
    [[nodiscard]] bool start();
    // Starts VaultexSrv again after stopService(); false when it does not come up.
    [[nodiscard]] bool startService();
    void stopService();
    void stopDriver();
    // SIGKILL for the driver daemon (as a crash would end it), and a new one in its place.
    void killDriver();
    [[nodiscard]] bool startDriver();
    [[nodiscard]] std::string log() const;
    [[nodiscard]] int driverPid() const { return m_driverPid; }

    // Runs vaultex-cli with `arguments` (a shell word list) in this fixture's environment;
    // `input` goes to its standard input.
    CliResult cli(const std::string& arguments, const std::string& input = {},
                  int timeoutSeconds = 300) const;
    // The same as another user (with that user's groups from the system's group file).
    CliResult cliAs(const std::string& user, const std::string& arguments, const std::string& input = {},
                    int timeoutSeconds = 300) const;
    // Runs a shell command in the fixture's environment.
    CliResult shell(const std::string& command, int timeoutSeconds = 120) const;

    [[nodiscard]] const std::string& base() const { return m_base; }
    [[nodiscard]] std::string path(const std::string& name) const { return m_base + "/" + name; }
    // The service's stand-in for /run/user: a desktop program whose XDG_RUNTIME_DIR is
    // <this>/<uid> gets the service's stop notice.
    [[nodiscard]] std::string userRuntimeRoot() const { return m_base + "/run-user"; }
    [[nodiscard]] std::string mountPoint(char letter) const {
        return m_mountRoot + "/" + std::string(1, letter);
    }
    // The environment assignments that point a process at this fixture's daemons.
    [[nodiscard]] std::string environment() const;
    // Points this process (an engine used in-process) at the fixture's daemons.
    void applyEnvironment() const;

    // sha256 of a file, for "nothing changed" checks.
    [[nodiscard]] std::string digest(const std::string& file) const;
    // Writes `text` into a file.
    void writeText(const std::string& file, const std::string& text) const;
    [[nodiscard]] std::string readText(const std::string& file) const;

private:
    void releaseAll();

    std::string m_base;
    std::string m_runtimeDir;
    std::string m_mountRoot;
    std::string m_prefix;
    std::string m_driverOptions;
    std::string m_extraEnvironment;
    int m_driverPid = -1;
    int m_servicePid = -1;
};

} // namespace vx::testing
