#pragma once

#include <cstdint>
#include <string>

namespace vx::gui {

// The unit words of sizeText; the window side passes them translated.
struct SizeUnits {
    std::string bytes = "bytes";
    std::string kilobytes = "KB";
    std::string megabytes = "MB";
    std::string gigabytes = "GB";
};

// A byte count as the program shows it: "1023 bytes", "1.00 KB", "12.50 MB", "2.00 GB".
// Whole bytes up to 1024, then KB up to 1 MB, MB up to 1 GB (each limit itself still in the
// smaller unit), two decimals with a point.
[[nodiscard]] std::string sizeText(std::int64_t bytes, const SizeUnits& units = {});

} // namespace vx::gui
