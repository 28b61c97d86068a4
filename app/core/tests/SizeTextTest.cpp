/*
 * Checks how byte counts are turned into text and how the running bar moves; the expected values
 * pin down the unit limits, the two decimals and the bar's step counts.
 */
#include "app/core/SizeText.h"

#include "app/core/RunningBar.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace vx::gui {
namespace {

struct SizeCase {
    std::int64_t bytes;
    const char* text;
};

TEST(SizeText, EachUnitStartsJustPastTheLimitOfTheOneBelow) {
    // A limit itself still belongs to the smaller unit: 1048576 / 1024 gives 1024.00 KB, and one
    // byte more gives 1.00 MB.
    const SizeCase cases[] = {
        {0, "0 bytes"},
        {-5, "-5 bytes"},
        {1024, "1024 bytes"},
        {1025, "1.00 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"},
        {5LL * 1073741824 + 536870912, "5.50 GB"},
        {INT64_MAX, "8589934592.00 GB"},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(sizeText(c.bytes), c.text) << c.bytes;
    }
}

TEST(SizeText, UsesTheGivenUnitWords) {
    SizeUnits units;
    units.bytes = "Bytes";
    units.megabytes = "MiB";
    EXPECT_EQ(sizeText(10, units), "10 Bytes");
    EXPECT_EQ(sizeText(3 * 1048576, units), "3.00 MiB");
}

TEST(RunningBar, GrowsRunsRightTurnsAndComesBack) {
    RunningBar bar;
    for (int i = 0; i < 30; ++i) {
        bar.advance();
    }
    EXPECT_EQ(bar.start, 0);
    EXPECT_EQ(bar.end, 30);
    bar.advance();
    EXPECT_EQ(bar.start, 1);
    EXPECT_EQ(bar.end, 31);
    // On to the right edge, where it shrinks into it and turns.
    int steps = 0;
    while (bar.step > 0 && steps < 1000) {
        bar.advance();
        ++steps;
        ASSERT_LE(bar.end - bar.start, 30);
        ASSERT_LE(bar.end, 100);
    }
    EXPECT_EQ(bar.start, 100);
    EXPECT_EQ(bar.end, 100);
    // From 1..31, 69 steps bring the end to 100 and the start to 70; 30 more bring the start to
    // 100.
    EXPECT_EQ(steps, 69 + 30);
    // And the mirror image back to the left edge.
    steps = 0;
    while (bar.step < 0 && steps < 1000) {
        bar.advance();
        ++steps;
        ASSERT_GE(bar.start, 0);
        ASSERT_LE(bar.end - bar.start, 30);
    }
    EXPECT_EQ(bar.start, 0);
    EXPECT_EQ(bar.end, 0);
    // From 100..100, 30 steps grow the bar to 70..100, 70 take it to 0..30, and 30 shrink it to
    // nothing.
    EXPECT_EQ(steps, 100 + 30);
}

} // namespace
} // namespace vx::gui
