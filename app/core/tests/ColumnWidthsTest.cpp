/*
 * Checks columnWidths against a table of exact results, then against two rules for each row: no
 * column falls below its need, and the total stays within the available width unless the needs
 * alone exceed it.
 */
#include "app/core/ColumnWidths.h"

#include <gtest/gtest.h>
#include <numeric>

namespace {

using vx::gui::columnWidths;

TEST(ColumnWidths, SharesOfTheWidthWhereTheTextsFit) {
    struct Case {
        const char* name;
        int available;
        std::vector<int> percents;
        std::vector<int> needed;
        std::vector<int> expected;
    };
    // In the second row column two needs 95 while its 15 percent of 500 is 75, so the other four
    // give up 4, 5, 7 and 4, and the total stays 500.
    const Case cases[] = {
        {"everything fits", 500, {12, 15, 23, 30, 20}, {40, 60, 60, 80, 60}, {60, 75, 115, 150, 100}},
        {"a narrow column takes from the others' room",
         500,
         {12, 15, 23, 30, 20},
         {40, 95, 60, 80, 60},
         {56, 95, 110, 143, 96}},
        {"needs beyond the width: each gets its need", 200, {50, 50}, {150, 120}, {150, 120}},
        {"no needs given", 300, {80, 20}, {}, {240, 60}},
        {"no width yet", 0, {80, 20}, {10, 5}, {10, 5}},
    };
    for (const auto& c : cases) {
        const auto widths = columnWidths(c.available, c.percents, c.needed);
        EXPECT_EQ(widths, c.expected) << c.name;
        for (std::size_t i = 0; i < c.needed.size(); ++i) {
            EXPECT_GE(widths[i], c.needed[i]) << c.name << ", column " << i;
        }
        const int total = std::accumulate(widths.begin(), widths.end(), 0);
        const int needs = std::accumulate(c.needed.begin(), c.needed.end(), 0);
        EXPECT_LE(total, std::max(c.available, needs)) << c.name;
    }
}

} // namespace
