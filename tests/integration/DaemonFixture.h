#pragma once

#include "tests/integration/Shell.h"

#include <cstdint>
#include <string>
#include <vector>

// A private VaultexKrnl on a temporary runtime dir, and the system tools the tests drive.
// Everything a test attaches or mounts is recorded and released again in reverse order,
// also when the test fails.
namespace vx::testing {

class DaemonFixture {
public:
    DaemonFixture();
    ~DaemonFixture();
    DaemonFixture(const DaemonFixture&) = delete;
    DaemonFixture& operator=(const DaemonFixture&) = delete;

    // Starts the daemon and waits until its socket answers; false (with the log) if not.
    bool startDaemon(const std::string& configText = {});
    // SIGTERM and wait for the process to end; returns its exit status.
    int stopDaemon();
    void signalDaemon(int signal);
    // Waits for the daemon process to end (after SIGKILL, for example) and returns its exit
    // status; after timeoutSeconds it is killed and -2 returned.
    int waitDaemon(int timeoutSeconds = 120);
    [[nodiscard]] int daemonPid() const { return m_pid; }
    [[nodiscard]] std::string daemonLog() const;

    [[nodiscard]] const std::string& base() const { return m_base; }
    [[nodiscard]] const std::string& runtimeDir() const { return m_runtimeDir; }
    [[nodiscard]] std::string socketPath() const { return m_runtimeDir + "/VaultexControl0"; }
    [[nodiscard]] std::string volumeFile(std::uint32_t slot) const {
        return m_runtimeDir + "/volumes/VaultexVolume" + std::to_string(slot);
    }

    // A sparse file of `size` bytes below base().
    std::string makeFile(const std::string& name, std::uint64_t size);
    // losetup --direct-io=on; returns /dev/loopN or "" (the failure goes to the log).
    std::string attachLoop(const std::string& file, bool readOnly = false);
    // Detaches a loop device this fixture attached and forgets it (never detaching it twice:
    // by then another test may own the same device). Returns whether losetup succeeded.
    bool detachLoop(const std::string& device);
    // Mounts device at base()/name and returns the mount point, or "".
    std::string mountFileSystem(const std::string& device, const std::string& name, bool readOnly = false);
    // Unmounts (lazily if asked, else lazily only when busy) and forgets the mount point.
    bool unmountFileSystem(const std::string& mountPoint, bool lazy = false);
    // Releases every mount and loop device still recorded (lazily when needed).
    void releaseAll();

private:
    std::string m_base;
    std::string m_runtimeDir;
    int m_pid = -1;
    std::vector<std::string> m_loops;
    std::vector<std::string> m_mounts;
};

} // namespace vx::testing
