#pragma once

#include "platform/system/FileSystems.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>
#include <vector>

// Loop devices, the mount table, mounting and unmounting, file-system creation and probing:
// the operating system's volume services as the helper service uses them. Programs run by
// absolute path with argument vectors (ProcessRunner); unmount is the system call itself, so
// that "busy" is told apart from other failures.
namespace vx::platform {

// ---- loop devices

// Attaches a free loop device to `file` and returns its name (/dev/loopN).
[[nodiscard]] std::optional<std::string> attachLoop(const std::string& file, std::error_code& error);
// Attaches `file` to one given loop device, when that device is free.
[[nodiscard]] std::error_code attachLoopAt(const std::string& device, const std::string& file);
[[nodiscard]] std::error_code detachLoop(const std::string& device);
// The file behind a loop device (empty when it is not attached or is no loop device).
[[nodiscard]] std::string loopBackingFile(const std::string& device);
// The kernel's record of a loop device's backing file: its name, and (for root, who may ask
// the device) its file system and inode, which tell an older file of the same name apart.
struct LoopBacking {
    std::string file;
    dev_t device = 0;
    ino_t inode = 0;
    bool identified = false; // device and inode were read
};
[[nodiscard]] std::optional<LoopBacking> loopBacking(const std::string& device);
// Whether the loop device is attached to this very file (not merely to one of its name).
[[nodiscard]] bool loopIsOnFile(const std::string& device, const std::string& file);
// The loop devices attached to `file` itself, by the kernel's record of their backing files.
[[nodiscard]] std::vector<std::string> loopsFor(const std::string& file);
// The loop devices whose backing file the kernel names exactly `path` (whichever file that was).
[[nodiscard]] std::vector<std::string> loopsNamed(const std::string& path);
// Whether `path` names a loop block device (/dev/loopN).
[[nodiscard]] bool isLoopDevice(const std::string& path);

// ---- mount table

struct MountEntry {
    std::string source;     // the device, e.g. /dev/loop3 (for FUSE file systems their fsname)
    std::string mountPoint; // absolute path
    std::string type;       // ext4, fuseblk, …
    dev_t device = 0;       // st_dev of the mounted file system
};

[[nodiscard]] std::vector<MountEntry> mountTable();
[[nodiscard]] std::optional<MountEntry> mountAt(const std::string& mountPoint);
[[nodiscard]] std::vector<MountEntry> mountsOfDevice(const std::string& device);
// The loop device a mount is on, by the kernel's device number of the mounted file system
// (a FUSE file system may name itself after any device; its number is its own).
[[nodiscard]] std::optional<std::string> loopOfMount(const MountEntry& entry);

// Mounts `device` on `mountPoint` with the given type and options (empty: let mount decide).
// On failure `toolMessage` (if given) receives what the mounting program said.
[[nodiscard]] std::error_code mountDevice(const std::string& device, const std::string& mountPoint,
                                          const std::string& type, const std::string& options,
                                          std::string* toolMessage = nullptr);
// Unmounts; a busy file system gives device_or_resource_busy. `lazy` detaches it at once and
// lets the kernel finish when the last user leaves.
[[nodiscard]] std::error_code unmount(const std::string& mountPoint, bool lazy);

// ---- file systems

struct ProbeResult {
    std::string type;    // "ext4", "ntfs", "vfat", … empty when none was found
    std::string label;   // empty when none
    std::string version; // "FAT32", "FAT16", … where the type has versions
};
// Reads the file-system signature on a device (blkid, low-level probe: no cache).
[[nodiscard]] ProbeResult probeFileSystem(const std::string& device);

struct FormatOptions {
    FileSystemKind kind = FileSystemKind::Ext4;
    std::string label;
    uid_t ownerUid = 0; // owner of the new root folder
    gid_t ownerGid = 0;
    // Progress in percent of the making program's own work, as far as it reports any.
    std::function<void(unsigned)> onProgress;
};

// Whether this machine can make and mount the kind (see FileSystems.h).
[[nodiscard]] bool canMakeFileSystem(FileSystemKind kind);
// Makes the file system. When the making program fails, `toolMessage` (if given) receives
// the last lines it wrote, which say why.
[[nodiscard]] std::error_code makeFileSystem(const std::string& device, const FormatOptions& options,
                                             std::string* toolMessage = nullptr);
// The type and options to mount a device of the probed type on this machine so that
// `uid`/`gid` own its files (see FileSystems.h).
[[nodiscard]] std::optional<MountPlan> mountPlanFor(const ProbeResult& probe, uid_t uid, gid_t gid);

// ---- Samba user shares

struct UserShare {
    std::string name;
    std::string path;
    std::string comment;
    std::string acl; // e.g. "Everyone:R"
};

// Whether Samba user shares can be made on this machine: `net` is installed, and smb.conf
// lets user shares be made ("usershare max shares" above 0, the usershare folder present).
enum class UserShareSupport { Available, NoNetTool, TurnedOff };
[[nodiscard]] UserShareSupport userShareSupport(const std::string& config = {});

// `config` names an smb.conf to use instead of the system's (empty: the system's).
// On failure `toolMessage` (if given) receives what net said.
[[nodiscard]] std::error_code addUserShare(const UserShare& share, const std::string& config,
                                           std::string* toolMessage = nullptr);
[[nodiscard]] std::error_code deleteUserShare(const std::string& name, const std::string& config);
[[nodiscard]] std::optional<UserShare> userShareInfo(const std::string& name, const std::string& config);

} // namespace vx::platform
