#include "app/core/ColumnWidths.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace vx::gui {

std::vector<int> columnWidths(int available, const std::vector<int>& percents,
                              const std::vector<int>& needed) {
    const std::size_t count = percents.size();
    std::vector<int> widths(count);
    long long shortfall = 0;
    long long room = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int need = i < needed.size() ? std::max(needed[i], 0) : 0;
        widths[i] = std::max(available, 0) * percents[i] / 100;
        if (widths[i] < need) {
            shortfall += need - widths[i];
            widths[i] = need;
        } else {
            room += widths[i] - need;
        }
    }
    if (shortfall == 0) {
        return widths;
    }
    // Taken from the columns with room, in proportion to it (all of it when it is short).
    const long long taken = std::min(shortfall, room);
    long long left = taken;
    for (std::size_t i = 0; i < count && room > 0; ++i) {
        const int need = i < needed.size() ? std::max(needed[i], 0) : 0;
        const long long own = widths[i] - need;
        if (own <= 0) {
            continue;
        }
        const long long give = std::min<long long>(own, own * taken / room);
        widths[i] -= static_cast<int>(give);
        left -= give;
    }
    // Rounding leaves a few pixels: from the first columns that still have room.
    for (std::size_t i = 0; i < count && left > 0; ++i) {
        const int need = i < needed.size() ? std::max(needed[i], 0) : 0;
        const long long give = std::min<long long>(widths[i] - need, left);
        widths[i] -= static_cast<int>(give);
        left -= give;
    }
    return widths;
}

} // namespace vx::gui
