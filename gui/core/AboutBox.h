#pragma once

#include <QPixmap>
#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

class QDialog;
class QWidget;

namespace vx::gui {

// What the About box shows besides the product: the driver's version (none when it is not
// running), the physical memory and the free space of the current folder's file system.
struct AboutFacts {
    std::optional<std::pair<std::uint16_t, std::uint16_t>> driverVersion;
    std::uint64_t totalMemory = 0;     // bytes; 0 when unknown
    std::uint64_t availableMemory = 0; // bytes; 0 when unknown
    std::uint64_t freeSpace = 0;       // bytes of the current folder's file system
};

// Reads the memory from /proc/meminfo and the free space of the current folder.
[[nodiscard]] AboutFacts machineAboutFacts();

// The About box: the tabs "General" (product, version, driver), "System info" (memory and
// free space) and "Additional" (credits). The caller runs it (exec) or photographs it.
[[nodiscard]] QDialog* createAboutBox(QWidget* parent, const AboutFacts& facts, const QPixmap& icon);

} // namespace vx::gui
