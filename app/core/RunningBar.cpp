/*
 * Moves the bar by one percent per call: the leading edge goes first, and the trailing edge
 * follows to keep the length within 30.
 */
#include "app/core/RunningBar.h"

namespace vx::gui {

namespace {
constexpr int kLength = 30;
}

void RunningBar::advance() {
    if (step > 0) {
        if (end < 100) {
            ++end;
            // At end 31 and start 0 the length is 31, so start becomes 1.
            if (end - start > kLength) {
                start = end - kLength;
            }
        } else if (++start >= 100) {
            start = 100;
            step = -1;
        }
        return;
    }
    if (start > 0) {
        --start;
        if (end - start > kLength) {
            end = start + kLength;
        }
    } else if (--end <= 0) {
        end = 0;
        step = 1;
    }
}

} // namespace vx::gui
