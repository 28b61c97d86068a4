/*
 * Runs the built service program once for each switch and compares its standard output and exit
 * code with the exact expected text. Environment variables, which the child process inherits,
 * point it at a private unit folder and the plain service manager, so they must be set before the
 * first run. The runs share that folder, so each one meets what the previous one left.
 */
#include "service/tests/TestSupport.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

// The service program's switches, run as a user would run them.
namespace {

struct Run {
    std::string output;
    int exitCode = -1;
};

Run runService(const std::string& argument) {
    // The single quotes make the shell pass the argument on unchanged, so it must not contain a
    // single quote itself.
    std::string command = std::string(VX_SERVICE_BINARY) + " '" + argument + "'";
    Run run;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 256> buffer{};
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        run.output.append(buffer.data(), n);
    }
    int status = ::pclose(pipe);
    // A program ended by a signal has no exit code and reports -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(ServiceCommandLine, InstallDeleteAndUsageMessages) {
    vx::service::test::PrivateEnvironment environment;
    std::string units = environment.root() + "/units";
    std::filesystem::create_directories(units);
    ::setenv("VAULTEX_UNIT_DIR", units.c_str(), 1);
    ::setenv("VAULTEX_SERVICE_MANAGER", "plain", 1);

    struct Step {
        const char* argument;
        const char* output;
    };
    // The order matters: the second -i fails because the first left its unit, and the second -d
    // because the first removed it. Even the failures exit with 0, since only the text reports
    // them.
    const Step steps[] = {
        {"-i", "\n\nService Installed Sucessfully\n"},
        {"-i", "\n\nError Installing Service\n"},
        {"-d", "\n\nService UnInstalled Sucessfully\n"},
        {"-d", "\n\nError UnInstalling Service\n"},
        {"-ix", "\n\nUnknown Switch Usage\n\nFor Install use -i\n\nFor UnInstall use -d\n"},
        {"-I", "\n\nUnknown Switch Usage\n\nFor Install use -i\n\nFor UnInstall use -d\n"},
    };
    for (const auto& step : steps) {
        auto run = runService(step.argument);
        EXPECT_EQ(run.output, step.output) << step.argument;
        EXPECT_EQ(run.exitCode, 0) << step.argument;
    }

    ASSERT_EQ(runService("-i").exitCode, 0);
    std::string text = vx::service::test::readText(units + "/VaultexSrv.service");
    EXPECT_NE(text.find("Description=Vaultex helper service\n"), std::string::npos);
    EXPECT_NE(text.find("ExecStart=" + std::filesystem::canonical(VX_SERVICE_BINARY).string() + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("WantedBy=multi-user.target\n"), std::string::npos);
    ::unsetenv("VAULTEX_UNIT_DIR");
    ::unsetenv("VAULTEX_SERVICE_MANAGER");
}
