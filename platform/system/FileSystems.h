#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The file systems this machine can make and mount, asked of one place: the helper service
// (which makes and mounts them), the creation wizard, the Format dialog and vaultex-cli (which
// offer them) agree because they all ask here. Kernel drivers come first (vfat, ntfs3), the
// FUSE drivers (fusefat, ntfs-3g) where the kernel has none.
namespace vx::platform {

// The programs that make and mount them, by absolute path.
namespace tools {
inline constexpr const char* kMkfsExt4 = "/usr/sbin/mkfs.ext4";
inline constexpr const char* kMkntfs = "/usr/sbin/mkntfs";
inline constexpr const char* kMkfsFat = "/usr/sbin/mkfs.fat";
inline constexpr const char* kNtfs3g = "/usr/bin/ntfs-3g";
inline constexpr const char* kFusefat = "/usr/bin/fusefat";
} // namespace tools

enum class FileSystemKind { Fat, Fat32, Ntfs, Ext4 };
// "FAT", "FAT32", "NTFS" or "ext4", in any letter case; nothing for any other name.
[[nodiscard]] std::optional<FileSystemKind> parseFileSystemKind(std::string_view name);

// What the machine has, as far as file systems go. thisMachine() reads the real one; tests
// build their own.
struct MachineFileSystems {
    std::string kernelList;                        // the text of /proc/filesystems
    std::vector<std::string> loadableModules;      // kernel modules that can be loaded ("vfat", "ntfs3", …)
    std::function<bool(const char* path)> hasTool; // whether the program at this absolute path runs
};
[[nodiscard]] MachineFileSystems thisMachine();

// How a file system is mounted here.
struct MountPlan {
    std::string type;    // for mount -t, or "fusefat", which is started directly
    std::string options; // mount options
};

// Whether and how one kind can be made and mounted.
struct FileSystemSupport {
    bool makeable = false;         // its making program is installed
    std::optional<MountPlan> plan; // how it mounts (owner ids not filled in), none without a driver
    std::string missingPackage;    // the Debian package to install when it cannot be made or mounted
    [[nodiscard]] bool usable() const { return makeable && plan.has_value(); }
};
[[nodiscard]] FileSystemSupport fileSystemSupport(FileSystemKind kind, const MachineFileSystems& machine);

// The type and options to mount a disk whose probed type is `probedType` ("vfat", "ntfs",
// "ext4", …) so that `uid`/`gid` own its files: file systems without Unix owners show every
// file as the owner's, private to the owner (umask=077); all are nosuid,nodev.
[[nodiscard]] std::optional<MountPlan> mountPlanFor(std::string_view probedType, uid_t uid, gid_t gid,
                                                    const MachineFileSystems& machine);
// The package whose driver mounts a probed type (empty when it is not known).
[[nodiscard]] std::string driverPackageFor(std::string_view probedType);

// One entry of the file-system lists: the kind and its text in the list.
struct FileSystemChoice {
    FileSystemKind kind;
    const char* text; // "FAT", "FAT32", "NTFS (Recommended)", "ext4"
    const char* name; // the name the engine and the service take: "FAT", "FAT32", "NTFS", "ext4"
};
// The kinds this machine can make and mount, in the lists' order FAT, FAT32, NTFS, ext4.
[[nodiscard]] std::vector<FileSystemChoice> offeredFileSystems(const MachineFileSystems& machine);
// The entry chosen at first: NTFS where it is offered, else ext4, else the first one (-1 when
// the list is empty).
[[nodiscard]] int preferredChoice(const std::vector<FileSystemChoice>& choices);
// The names offered, joined with ", " (for messages).
[[nodiscard]] std::string offeredNames(const std::vector<FileSystemChoice>& choices);

// A disk's file system as the user knows it ("NTFS", "FAT32", "ext4") from the name blkid
// gives and its version ("vfat" + "FAT32"); the probed name when it is none of those.
[[nodiscard]] std::string fileSystemDisplayName(std::string_view probedType, std::string_view version);
// The same from a mount table's type ("ntfs3", "fuseblk", "vfat") where nothing better is known.
[[nodiscard]] std::string displayNameOfMountType(std::string_view mountType);

} // namespace vx::platform
