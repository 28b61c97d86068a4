#pragma once

namespace vx::gui {

// The bar that runs to and fro along the bottom of the waiting window, in percent of the
// width: it grows to 30 from the left edge, runs right, shrinks into the right edge, then
// comes back the same way.
struct RunningBar {
    int start = 0;
    int end = 0;
    int step = 1;

    // One step per paint.
    void advance();
};

} // namespace vx::gui
