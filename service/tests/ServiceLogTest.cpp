/*
 * Checks the two ways the service log limits what a user can do to it: control characters are
 * escaped, and the lines of one user are bounded within a time window. The clock is passed in, so
 * the second test moves time on by itself instead of sleeping.
 */
#include "service/ServiceLog.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

using namespace vx::service;

TEST(ServiceLogTest, UserTextCannotStartALineOrMoveTheTerminal) {
    struct Case {
        std::string text;
        std::string escaped;
    };
    // A backslash is doubled, so a typed \n cannot be mistaken for an escaped line break. Bytes
    // outside plain ASCII are escaped one by one. The explicit length 8 keeps the text after the
    // zero byte.
    const Case cases[] = {
        {"/home/a/box.vxc", "/home/a/box.vxc"},
        {"/tmp/x\nVaultexSrv: forged", "/tmp/x\\nVaultexSrv: forged"},
        {"a\rb\tc", "a\\rb\\tc"},
        {"\x1b[2J", "\\x1b[2J"},
        {"back\\slash\\n", "back\\\\slash\\\\n"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\xc3\xa9\x7f", "\\xc3\\xa9\\x7f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escaped);
        EXPECT_EQ(ServiceLog::escaped(c.text), c.escaped);
    }
}

TEST(ServiceLogTest, OneUserLogsABoundedNumberOfLinesPerWindow) {
    std::ostringstream out;
    ServiceLog::Clock::time_point now{};
    ServiceLog log(out, [&] { return now; });
    for (int i = 0; i < 200; ++i) {
        log.write(1001, "refused " + std::to_string(i));
    }
    log.write(1002, "another user is still heard");
    const std::string first = out.str();
    EXPECT_NE(first.find("refused 9\n"), std::string::npos);
    EXPECT_EQ(first.find("refused 10\n"), std::string::npos);
    EXPECT_NE(first.find("user 1001 makes the service log too much"), std::string::npos);
    EXPECT_NE(first.find("another user is still heard"), std::string::npos);
    EXPECT_LT(first.size(), 800u);

    // Once the window has passed, the count of what was left out, then the user again.
    now += ServiceLog::kWindow;
    log.write(1001, "heard again");
    const std::string second = out.str().substr(first.size());
    EXPECT_EQ(second, "VaultexSrv: 190 lines for user 1001 were left out\nVaultexSrv: heard again\n");
}
