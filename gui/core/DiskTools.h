#pragma once

#include "app/core/DiskList.h"
#include "app/external/MountEngine.h"

#include <QStringList>

class QWidget;

namespace vx::gui {

// The disk commands that a Windows shell would carry out, as Vaultex's own windows:
// "Format..." (a file system and a label, then the engine's formatDisk with its progress),
// "Properties..." (file system, label, size, used and free space, cipher, container) and
// "Defragment..." (the file system's defragmenter, e4defrag for ext4, its output shown).

// The file systems this machine can make and mount on a disk, of "FAT", "FAT32", "NTFS" and
// "ext4" (platform/system/FileSystems.h decides).
[[nodiscard]] QStringList formattableFileSystems();
void runFormatDialog(QWidget* parent, engine::IDriveControl& engine, const engine::MountEngineFunctions& api,
                     const DiskRow& disk);
void showDiskProperties(QWidget* parent, const DiskRow& disk);

[[nodiscard]] QString defragmenterPath();
// Whether a disk of this file system ("ext4", "NTFS", … as DiskRow::fileSystem names it) has a
// defragmenter here: only ext4, with e4defrag.
[[nodiscard]] bool defragmenterAvailable(const std::string& fileSystem);
void runDefragmenter(QWidget* parent, const DiskRow& disk);

} // namespace vx::gui
