/*
 * Turns a byte count into text, testing the limits above 1 KB from the largest down so that the
 * first one exceeded picks divisor and unit.
 */
#include "app/core/SizeText.h"

#include <cstdio>

namespace vx::gui {

namespace {

constexpr std::int64_t kKilobyte = 1024;
constexpr std::int64_t kMegabyte = 1048576;
constexpr std::int64_t kGigabyte = 1073741824;

std::string withUnit(double value, const std::string& unit) {
    char number[64];
    std::snprintf(number, sizeof number, "%0.2f", value);
    return std::string(number) + " " + unit;
}

} // namespace

std::string sizeText(std::int64_t bytes, const SizeUnits& units) {
    if (bytes < 0 || bytes <= kKilobyte) {
        return std::to_string(bytes) + " " + units.bytes;
    }
    if (bytes > kGigabyte) {
        return withUnit(static_cast<double>(bytes) / kGigabyte, units.gigabytes);
    }
    if (bytes > kMegabyte) {
        return withUnit(static_cast<double>(bytes) / kMegabyte, units.megabytes);
    }
    // 1025 gives 1.00 here, and exactly 1048576, not being above the megabyte limit, gives 1024.00
    // KB.
    return withUnit(static_cast<double>(bytes) / kKilobyte, units.kilobytes);
}

} // namespace vx::gui
