/*
 * Runs the setup step against a plain service manager in a temporary folder, with a real but idle
 * process as the service. The fixture lays out the package, unit and state folders, and bridge()
 * calls runSetupBridge as if its program lay in the package folder. The tests then look at the
 * exit code, the manager's answers and the files it wrote. TearDown stops the service, so no
 * process is left running after a test.
 */
#include "installer/SetupBridge.h"

#include "platform/system/ServiceManager.h"
#include "platform/testing/TempFolder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vx;
namespace fs = std::filesystem;

namespace {

// A package folder with a stand-in service program, and the plain service manager on
// private unit and state folders.
class SetupBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root + "/pkg");
        fs::create_directories(root + "/units");
        // Copied under the 64-bit name, which is the one chosen for bridge()'s default machine.
        fs::copy_file(VX_IDLE_SERVICE, root + "/pkg/VaultexSrv64");
        manager = platform::makePlainServiceManager(root + "/units", root + "/state");
    }
    void TearDown() override { (void)manager->stop(installer::kInstalledServiceName); }
    // No file named SetupBridge is created here; only the folder part of that path is used.
    int bridge(std::vector<std::string> args, const std::string& machine = "x86_64") {
        return installer::runSetupBridge(args, root + "/pkg/SetupBridge", machine, *manager);
    }
    // Reads the unit file anew on each call. A missing file gives an empty string.
    std::string unitText() {
        std::ifstream in(root + "/units/VaultexService.service");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Polls up to 100 times at 20 milliseconds, about two seconds. It returns even when the
    // service still runs, so a caller that cares must check afterwards.
    void waitUntilStopped() {
        for (int i = 0; i < 100 && manager->isRunning(installer::kInstalledServiceName); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The order of these members matters: root is taken from folder, and the manager is destroyed
    // before the folder is.
    vx::testing::TempFolder folder{"vaultex-setup"};
    std::string root = folder.path();
    std::unique_ptr<platform::ServiceManager> manager;
};

} // namespace

TEST_F(SetupBridgeTest, InstallCreatesAndStartsUninstallStopsAndDeletes) {
    EXPECT_EQ(bridge({"on_install"}), 0);
    EXPECT_TRUE(manager->isRunning("VaultexService"));
    EXPECT_EQ(platform::execStartOf(unitText()), root + "/pkg/VaultexSrv64");
    EXPECT_NE(unitText().find("Description=VaultexService\n"), std::string::npos);

    EXPECT_EQ(bridge({"on_uninstall"}), 0);
    EXPECT_FALSE(manager->exists("VaultexService"));
    // Removal does not wait for the process to end, so the test does.
    waitUntilStopped();
    EXPECT_FALSE(manager->isRunning("VaultexService"));
    // Nothing left to delete.
    EXPECT_EQ(bridge({"on_uninstall"}), 1);
}

TEST_F(SetupBridgeTest, InstallOverAStoppedServiceKeepsItAndStartsIt) {
    platform::ServiceDefinition existing{"VaultexService", "VaultexService", root + "/pkg/VaultexSrv64",
                                         platform::StartType::Automatic};
    // The result is an error that tests false on success. The service now exists but was never
    // started, so on_install ignores the failed create and goes by the start.
    ASSERT_FALSE(manager->create(existing));
    EXPECT_EQ(bridge({"on_install"}), 0);
    EXPECT_TRUE(manager->isRunning("VaultexService"));
}

TEST_F(SetupBridgeTest, WrongArgumentsAreRefusedWithoutTouchingTheService) {
    // The action must match exactly: another case, a trailing blank, a repeated argument or none
    // at all are each refused.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"on_install", "on_install"}, {"On_install"}, {"on_install "}, {"uninstall"}}) {
        EXPECT_EQ(bridge(args), 1);
    }
    EXPECT_FALSE(manager->exists("VaultexService"));
}

// The plain form's log and pid file: a link planted where the log goes is never followed, and
// a pid file that names a process of another program never gets it stopped.
TEST_F(SetupBridgeTest, ThePlainFormFollowsNoLogLinkAndStopsOnlyItsOwnProgram) {
    fs::create_directories(root + "/state");
    fs::create_symlink(root + "/made-by-root", root + "/state/VaultexService.log");
    EXPECT_EQ(bridge({"on_install"}), 0);
    // symlink_status looks at the path itself and does not follow links. The target was never
    // created, and the next check shows that a regular file took the link's place.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/made-by-root")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root + "/state/VaultexService.log")));
    EXPECT_TRUE(manager->isRunning("VaultexService"));
    EXPECT_FALSE(manager->stop("VaultexService"));
    // The service's own process must be gone before its pid file is replaced below.
    waitUntilStopped();

    // Another program's process, named with its true start time.
    const pid_t other = ::fork();
    // The child becomes sleep at once. If that fails, _exit ends it without running the exit
    // handlers inherited from the test.
    if (other == 0) {
        ::execl("/usr/bin/sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    std::ifstream stat("/proc/" + std::to_string(other) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name stands in parentheses and may itself hold blanks or a ")", so reading
    // starts after the last one; the 2 skips that character and the blank after it.
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 20; ++i) {
        fields >> field; // field 22, the start time, is the 20th after the name
    }
    // Pid and start time are both genuine, so only the program itself can give the mismatch away.
    // The temporary stream closes at the end of this statement, so the manager reads a complete
    // file.
    std::ofstream(root + "/state/VaultexService.pid") << other << " " << field << "\n";
    EXPECT_FALSE(manager->isRunning("VaultexService"));
    EXPECT_TRUE(manager->stop("VaultexService"));
    // Gives a signal sent by mistake time to take effect before the process is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended.
    EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "the other program still runs";
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

TEST(SetupBridgeArchitecture, BuildFollowsTheMachine) {
    // An empty machine name falls back to the 32-bit program, while aarch64 gets the other one
    // because it is not in the 32-bit x86 family.
    for (auto [machine, program] : {std::pair{"", "VaultexSrv"},
                                    {"i386", "VaultexSrv"},
                                    {"i686", "VaultexSrv"},
                                    {"x86_64", "VaultexSrv64"},
                                    {"aarch64", "VaultexSrv64"}}) {
        EXPECT_EQ(installer::serviceProgramFor(machine), program) << machine;
    }
}
