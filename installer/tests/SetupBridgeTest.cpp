#include "installer/SetupBridge.h"

#include "platform/system/ServiceManager.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

using namespace vx;
namespace fs = std::filesystem;

namespace {

// A package folder with a stand-in service program, and the plain service manager on
// private unit and state folders.
class SetupBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vaultex-setup-XXXXXX";
        root = ::mkdtemp(pattern);
        fs::create_directories(root + "/pkg");
        fs::create_directories(root + "/units");
        std::ofstream(root + "/pkg/VaultexSrv64") << "#!/bin/sh\nexec sleep 30\n";
        fs::permissions(root + "/pkg/VaultexSrv64", fs::perms::owner_all);
        manager = platform::makePlainServiceManager(root + "/units", root + "/state");
    }
    void TearDown() override {
        (void)manager->stop(installer::kInstalledServiceName);
        std::error_code error;
        fs::remove_all(root, error);
    }
    int bridge(std::vector<std::string> args, const std::string& machine = "x86_64") {
        return installer::runSetupBridge(args, root + "/pkg/SetupBridge", machine, *manager);
    }
    std::string unitText() {
        std::ifstream in(root + "/units/VaultexService.service");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void waitUntilStopped() {
        for (int i = 0; i < 100 && manager->isRunning(installer::kInstalledServiceName); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string root;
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
    waitUntilStopped();
    EXPECT_FALSE(manager->isRunning("VaultexService"));
    // Nothing left to delete.
    EXPECT_EQ(bridge({"on_uninstall"}), 1);
}

TEST_F(SetupBridgeTest, InstallOverAStoppedServiceKeepsItAndStartsIt) {
    platform::ServiceDefinition existing{"VaultexService", "VaultexService", root + "/pkg/VaultexSrv64",
                                         platform::StartType::Automatic};
    ASSERT_FALSE(manager->create(existing));
    EXPECT_EQ(bridge({"on_install"}), 0);
    EXPECT_TRUE(manager->isRunning("VaultexService"));
}

TEST_F(SetupBridgeTest, WrongArgumentsAreRefusedWithoutTouchingTheService) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"on_install", "on_install"}, {"On_install"}, {"on_install "}, {"uninstall"}}) {
        EXPECT_EQ(bridge(args), 1);
    }
    EXPECT_FALSE(manager->exists("VaultexService"));
}

TEST(SetupBridgeArchitecture, BuildFollowsTheMachine) {
    for (auto [machine, program] : {std::pair{"", "VaultexSrv"},
                                    {"i386", "VaultexSrv"},
                                    {"i686", "VaultexSrv"},
                                    {"x86_64", "VaultexSrv64"},
                                    {"aarch64", "VaultexSrv64"}}) {
        EXPECT_EQ(installer::serviceProgramFor(machine), program) << machine;
    }
}
