/*
 * Works out which file systems can be made and mounted from a snapshot of the machine: the
 * kernel's driver list, the module names on disk and a test for installed programs. thisMachine()
 * fills the snapshot, and the functions that decide take it as an argument, so a made-up one gives
 * repeatable answers. mountPlanFor() picks driver and options for a probed type,
 * fileSystemSupport() joins that with the presence of the making program, and offeredFileSystems()
 * keeps the kinds that have both. The rest turns kinds and types into names for people or
 * packages.
 */
#include "platform/system/FileSystems.h"

#include <fstream>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace vx::platform {
namespace {

using namespace tools;

// Changes only A to Z, whatever the locale; all other bytes pass through as they are.
std::string lowered(std::string_view text) {
    std::string lower;
    for (char c : text) {
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return lower;
}

// Whether /proc/filesystems lists `name` (lines "nodev\tname" or "\tname").
bool kernelLists(const std::string& list, std::string_view name) {
    std::istringstream lines(list);
    std::string line;
    while (std::getline(lines, line)) {
        // The name follows the last tab: "nodev\tfuse" gives "fuse". Comparing the whole name
        // keeps "fuse" from matching a "fuseblk" line.
        auto tab = line.rfind('\t');
        std::string_view last =
            tab == std::string::npos ? std::string_view(line) : std::string_view(line).substr(tab + 1);
        if (last == name) {
            return true;
        }
    }
    return false;
}

// The kernel has the driver, or mount can have it loaded.
bool kernelHas(const MachineFileSystems& machine, std::string_view name) {
    // The kernel's list holds only drivers that are built in or loaded by now, so a module not yet
    // loaded is found only in loadableModules.
    if (kernelLists(machine.kernelList, name)) {
        return true;
    }
    for (const auto& module : machine.loadableModules) {
        if (module == name) {
            return true;
        }
    }
    return false;
}

// An empty hasTool counts as "not installed"; calling an empty std::function would throw.
bool hasTool(const MachineFileSystems& machine, const char* path) {
    return machine.hasTool && machine.hasTool(path);
}

std::string ownerOptions(uid_t uid, gid_t gid) {
    return "uid=" + std::to_string(uid) + ",gid=" + std::to_string(gid) + ",umask=077";
}

// Module names in a modules.dep or modules.builtin file: "kernel/fs/fat/vfat.ko.xz: …" → "vfat".
void readModuleNames(const std::string& path, std::vector<std::string>& names) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Lines of modules.builtin have no colon: find() then gives npos and substr() keeps the
        // whole line.
        std::string file = line.substr(0, line.find(':'));
        auto slash = file.rfind('/');
        file = file.substr(slash == std::string::npos ? 0 : slash + 1);
        auto dot = file.find(".ko");
        // Cutting at ".ko" also drops a compression suffix such as ".xz". A line without ".ko", or
        // with nothing before it, adds no name.
        if (dot != std::string::npos && dot > 0) {
            names.push_back(file.substr(0, dot));
        }
    }
}

} // namespace

std::optional<FileSystemKind> parseFileSystemKind(std::string_view name) {
    const std::string lower = lowered(name);
    if (lower == "fat") {
        return FileSystemKind::Fat;
    }
    if (lower == "fat32") {
        return FileSystemKind::Fat32;
    }
    if (lower == "ntfs") {
        return FileSystemKind::Ntfs;
    }
    if (lower == "ext4") {
        return FileSystemKind::Ext4;
    }
    return std::nullopt;
}

MachineFileSystems thisMachine() {
    MachineFileSystems machine;
    {
        std::ifstream in("/proc/filesystems");
        std::ostringstream text;
        text << in.rdbuf();
        machine.kernelList = text.str();
    }
    // The release is that of the running kernel, so modules installed for another kernel do not
    // count. A file that cannot be read adds no names and is no error.
    utsname host{};
    if (::uname(&host) == 0) {
        const std::string folder = std::string("/lib/modules/") + host.release;
        readModuleNames(folder + "/modules.dep", machine.loadableModules);
        readModuleNames(folder + "/modules.builtin", machine.loadableModules);
    }
    machine.hasTool = [](const char* path) { return ::access(path, X_OK) == 0; };
    return machine;
}

std::optional<MountPlan> mountPlanFor(std::string_view probedType, uid_t uid, gid_t gid,
                                      const MachineFileSystems& machine) {
    const std::string type(probedType);
    if (type == "ext4" || type == "ext3" || type == "ext2" || type == "xfs" || type == "btrfs") {
        // Unix owners of their own: the root folder is the owner's, made so at format.
        if (!kernelHas(machine, type)) {
            return std::nullopt;
        }
        return MountPlan{type, "nosuid,nodev"};
    }
    const std::string ids = ownerOptions(uid, gid);
    if (type == "ntfs") {
        // The kernel driver is preferred. ntfs-3g needs two things, the program and the kernel's
        // fuse support; with only one of them there is no plan.
        if (kernelHas(machine, "ntfs3")) {
            return MountPlan{"ntfs3", "nosuid,nodev," + ids};
        }
        if (hasTool(machine, kNtfs3g) && kernelHas(machine, "fuse")) {
            return MountPlan{"ntfs-3g", "nosuid,nodev," + ids};
        }
        return std::nullopt;
    }
    if (type == "vfat") {
        if (kernelHas(machine, "vfat")) {
            return MountPlan{"vfat", "nosuid,nodev," + ids};
        }
        // FUSE admits only the mounting user unless allow_other is given, which would shut out an
        // owner with another uid. default_permissions then makes the kernel apply the uid, gid and
        // umask set here.
        if (hasTool(machine, kFusefat) && kernelHas(machine, "fuse")) {
            // The kernel checks the modes: fusefat checks none itself.
            return MountPlan{"fusefat", "nosuid,nodev,allow_other,default_permissions," + ids};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::string driverPackageFor(std::string_view probedType) {
    if (probedType == "ntfs") {
        return "ntfs-3g";
    }
    if (probedType == "vfat") {
        return "fusefat";
    }
    return {};
}

FileSystemSupport fileSystemSupport(FileSystemKind kind, const MachineFileSystems& machine) {
    FileSystemSupport support;
    switch (kind) {
    case FileSystemKind::Ext4:
        support.makeable = hasTool(machine, kMkfsExt4);
        support.plan = mountPlanFor("ext4", 0, 0, machine);
        support.missingPackage = support.makeable ? "" : "e2fsprogs";
        break;
    case FileSystemKind::Ntfs:
        support.makeable = hasTool(machine, kMkntfs);
        // The ids are placeholders: the options read uid=0,gid=0, so this plan tells whether and
        // with which driver the disk mounts. For a real mount, ask mountPlanFor() with the owner's
        // ids.
        support.plan = mountPlanFor("ntfs", 0, 0, machine);
        // One package brings both mkntfs and the FUSE driver, so it is named whichever of the two
        // is lacking.
        support.missingPackage = support.usable() ? "" : "ntfs-3g";
        break;
    case FileSystemKind::Fat:
    case FileSystemKind::Fat32:
        support.makeable = hasTool(machine, kMkfsFat);
        support.plan = mountPlanFor("vfat", 0, 0, machine);
        // Making and mounting come from different packages and only one is named at a time: with
        // both lacking it is dosfstools, and fusefat follows once mkfs.fat is there.
        support.missingPackage = !support.makeable ? "dosfstools" : !support.plan ? "fusefat" : "";
        break;
    }
    return support;
}

std::vector<FileSystemChoice> offeredFileSystems(const MachineFileSystems& machine) {
    static const FileSystemChoice kAll[] = {
        {FileSystemKind::Fat, "FAT", "FAT"},
        {FileSystemKind::Fat32, "FAT32", "FAT32"},
        {FileSystemKind::Ntfs, "NTFS (Recommended)", "NTFS"},
        {FileSystemKind::Ext4, "ext4", "ext4"},
    };
    std::vector<FileSystemChoice> offered;
    // FAT and FAT32 share one case in fileSystemSupport(), so they are offered together or not at
    // all.
    for (const auto& choice : kAll) {
        if (fileSystemSupport(choice.kind, machine).usable()) {
            offered.push_back(choice);
        }
    }
    return offered;
}

int preferredChoice(const std::vector<FileSystemChoice>& choices) {
    int ext4 = -1;
    // NTFS ends the search at once, while ext4 is only remembered, since NTFS may still follow.
    // FAT, FAT32, ext4 gives 2; FAT, FAT32 gives 0.
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i].kind == FileSystemKind::Ntfs) {
            return static_cast<int>(i);
        }
        if (choices[i].kind == FileSystemKind::Ext4) {
            ext4 = static_cast<int>(i);
        }
    }
    return ext4 >= 0 ? ext4 : (choices.empty() ? -1 : 0);
}

std::string offeredNames(const std::vector<FileSystemChoice>& choices) {
    std::string names;
    for (const auto& choice : choices) {
        names += (names.empty() ? "" : ", ") + std::string(choice.name);
    }
    return names;
}

std::string fileSystemDisplayName(std::string_view probedType, std::string_view version) {
    if (probedType == "vfat") {
        // Any other version, such as "FAT16" or an empty one, shows as plain "FAT".
        return version == "FAT32" ? "FAT32" : "FAT";
    }
    if (probedType == "ntfs") {
        return "NTFS";
    }
    return std::string(probedType);
}

std::string displayNameOfMountType(std::string_view mountType) {
    // Vaultex mounts NTFS with ntfs3 or ntfs-3g (which the mount table calls fuseblk), FAT with
    // vfat or fusefat (a plain "fuse" mount).
    if (mountType == "ntfs3" || mountType == "ntfs" || mountType == "fuseblk" || mountType == "ntfs-3g") {
        return "NTFS";
    }
    // A mount type carries no FAT version, so a FAT32 disk reads "FAT" here too.
    if (mountType == "vfat" || mountType == "msdos" || mountType == "fuse" || mountType == "fuse.fusefat") {
        return "FAT";
    }
    return std::string(mountType);
}

} // namespace vx::platform
