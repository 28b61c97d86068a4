/*
 * Checks the start, status and log hints given for each way of running the daemons, and how such
 * hints are filled into message text. The first two tests work on DaemonAdvice values directly.
 * The last goes through getErrorDescription, so it depends on the test program itself being
 * treated as run from a source tree.
 */
#include "libs/MountEngine/DaemonAdvice.h"

#include "app/external/MountEngine.h"

#include <gtest/gtest.h>
#include <string>

namespace vx::engine {
namespace {

TEST(DaemonAdvice, EachSettingSuggestsOnlyCommandsThatWorkThere) {
    struct Case {
        DaemonSetting setting;
        const char* expected;
        // Words that belong to another setting. They are searched for in all three hints joined
        // together, while the expected command has to be in the start hint.
        const char* foreign[2];
    };
    const Case cases[] = {
        {DaemonSetting::Systemd, "systemctl start VaultexService", {"SetupBridge", "run.sh"}},
        {DaemonSetting::PlainInit, "/usr/lib/vaultex/SetupBridge on_install", {"systemctl", "journalctl"}},
        {DaemonSetting::SourceTree, "scripts/run.sh", {"systemctl", "journalctl"}},
    };
    for (const Case& c : cases) {
        const DaemonAdvice advice = daemonAdviceFor(c.setting);
        const std::string all = advice.start + " " + advice.status + " " + advice.log;
        EXPECT_NE(advice.start.find(c.expected), std::string::npos) << advice.start;
        for (const char* word : c.foreign) {
            EXPECT_EQ(all.find(word), std::string::npos) << word << " in: " << all;
        }
    }
}

TEST(DaemonAdvice, FillsKnownPlaceholdersAndKeepsOtherBraces) {
    const DaemonAdvice advice{"S", "T", "L"};
    EXPECT_EQ(fillAdvice("start ({start}), check {status}, read {log}.", advice),
              "start (S), check T, read L.");
    // An unknown name and a brace that is never closed are both copied through unchanged, even
    // when the name after the brace is a known one.
    EXPECT_EQ(fillAdvice("{other} {start", advice), "{other} {start");
    EXPECT_EQ(fillAdvice("", advice), "");
}

TEST(DaemonAdvice, ErrorTextsOfABuildTreeProgramPointAtRunSh) {
    // A brace left in a finished text would mean a placeholder that nobody filled, so every code
    // is tried.
    for (std::uint32_t code = 0; code < kErrorCount; ++code) {
        EXPECT_EQ(std::string(getErrorDescription(code)).find('{'), std::string::npos) << code;
    }
    const std::string notRunning = getErrorDescription(kErrorServiceNotRunning);
    EXPECT_NE(notRunning.find("scripts/run.sh"), std::string::npos) << notRunning;
    EXPECT_EQ(notRunning.find("systemctl"), std::string::npos) << notRunning;
}

} // namespace
} // namespace vx::engine
