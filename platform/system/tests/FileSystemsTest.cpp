/*
 * Checks how mount drivers and the list of offered file systems follow from three facts about a
 * machine: what its kernel lists, which modules it can load and which programs it has. The facts
 * are put together by hand and handed to the functions under test, so one table row describes one
 * machine. Two tests run over such tables, and the last checks the naming functions, which need no
 * machine facts.
 */
#include "platform/system/FileSystems.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace vx::platform {
namespace {

// /proc/filesystems of a kernel without vfat and ntfs3 (this build machine's), and of a
// Debian desktop kernel with both loaded.
constexpr const char* kNoFat = "nodev\tsysfs\nnodev\tproc\n\text4\nnodev\tfuse\n\tfuseblk\nnodev\tfusectl\n";
constexpr const char* kDesktop = "nodev\tsysfs\n\text4\n\tvfat\n\tntfs3\nnodev\tfuse\n\tfuseblk\n";
// With neither FUSE nor a FAT or NTFS driver listed, ext4 is all this kernel can mount unless a
// case adds loadable modules.
constexpr const char* kNoFuse = "nodev\tsysfs\n\text4\n";

// Three making programs and two FUSE drivers. The paths are compared as whole strings, so a case
// must spell them exactly as here.
constexpr const char* kAllTools[] = {"/usr/sbin/mkfs.ext4", "/usr/sbin/mkntfs", "/usr/sbin/mkfs.fat",
                                     "/usr/bin/ntfs-3g", "/usr/bin/fusefat"};

MachineFileSystems machine(const char* kernel, std::vector<std::string> modules,
                           std::set<std::string> tools) {
    MachineFileSystems facts;
    facts.kernelList = kernel;
    facts.loadableModules = std::move(modules);
    // The closure owns the set, because the parameter is gone once the facts are returned.
    facts.hasTool = [tools = std::move(tools)](const char* path) { return tools.count(path) != 0; };
    return facts;
}

// Erasing a path that is not in the set does nothing, so a misspelt one would leave the machine
// fully equipped without any message.
std::set<std::string> toolsWithout(std::initializer_list<std::string> missing) {
    std::set<std::string> tools(std::begin(kAllTools), std::end(kAllTools));
    for (const auto& name : missing) {
        tools.erase(name);
    }
    return tools;
}

// Which driver mounts FAT and NTFS, by what the kernel lists, what it can load and which
// FUSE programs are installed.
TEST(FileSystemsTest, KernelDriversComeFirstAndFuseDriversStandIn) {
    struct Case {
        const char* what;
        const char* kernel;
        std::vector<std::string> modules;
        std::set<std::string> tools;
        const char* fatType; // "" when FAT cannot be mounted
        const char* ntfsType;
    };
    // The rows separate a listed driver from a loadable one, and a FUSE program from the kernel's
    // FUSE support: the program alone gives no plan, but with "fuse" loadable it does.
    const Case cases[] = {
        {"kernel lists both", kDesktop, {}, toolsWithout({}), "vfat", "ntfs3"},
        {"kernel can load both", kNoFat, {"vfat", "ntfs3"}, toolsWithout({}), "vfat", "ntfs3"},
        {"only FUSE drivers", kNoFat, {}, toolsWithout({}), "fusefat", "ntfs-3g"},
        {"kernel vfat, FUSE NTFS", kNoFat, {"vfat"}, toolsWithout({}), "vfat", "ntfs-3g"},
        {"no FUSE programs", kNoFat, {}, toolsWithout({"/usr/bin/ntfs-3g", "/usr/bin/fusefat"}), "", ""},
        {"kernel drivers without FUSE programs",
         kDesktop,
         {},
         toolsWithout({"/usr/bin/ntfs-3g", "/usr/bin/fusefat"}),
         "vfat",
         "ntfs3"},
        {"FUSE programs without fuse in the kernel", kNoFuse, {}, toolsWithout({}), "", ""},
        {"FUSE programs, fuse module loadable", kNoFuse, {"fuse"}, toolsWithout({}), "fusefat", "ntfs-3g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto facts = machine(c.kernel, c.modules, c.tools);
        // User and group differ so that a mix-up of the two shows in the options checked below.
        const auto fat = mountPlanFor("vfat", 1000, 1001, facts);
        const auto ntfs = mountPlanFor("ntfs", 1000, 1001, facts);
        // No plan at all is turned into "", which is how the table writes a type that cannot be
        // mounted.
        EXPECT_EQ(fat ? fat->type : "", c.fatType);
        EXPECT_EQ(ntfs ? ntfs->type : "", c.ntfsType);
        // Kernel or FUSE: the owner's files, private to the owner, no set-id programs or devices.
        for (const auto& plan : {fat, ntfs}) {
            if (plan) {
                for (const char* option : {"uid=1000", "gid=1001", "umask=077", "nosuid", "nodev"}) {
                    EXPECT_NE(plan->options.find(option), std::string::npos) << plan->type << " " << option;
                }
            }
        }
    }
}

TEST(FileSystemsTest, OffersWhatCanBeMadeAndMountedInListOrder) {
    struct Case {
        const char* what;
        const char* kernel;
        std::set<std::string> tools;
        std::vector<std::string> texts;
        const char* preferred;
        const char* missingNtfsPackage;
    };
    // A kind is offered only when it can be both made and mounted. Without mkntfs the desktop
    // kernel could still mount NTFS, yet it drops out; in the last row even ext4, which the kernel
    // lists, is gone for want of its making program.
    const Case cases[] = {
        {"everything",
         kNoFat,
         toolsWithout({}),
         {"FAT", "FAT32", "NTFS (Recommended)", "ext4"},
         "NTFS (Recommended)",
         ""},
        {"no mkntfs",
         kDesktop,
         toolsWithout({"/usr/sbin/mkntfs"}),
         {"FAT", "FAT32", "ext4"},
         "ext4",
         "ntfs-3g"},
        {"no NTFS driver",
         kNoFat,
         toolsWithout({"/usr/bin/ntfs-3g"}),
         {"FAT", "FAT32", "ext4"},
         "ext4",
         "ntfs-3g"},
        {"no FAT driver",
         kNoFat,
         toolsWithout({"/usr/bin/fusefat"}),
         {"NTFS (Recommended)", "ext4"},
         "NTFS (Recommended)",
         ""},
        {"only ext4", kNoFuse, toolsWithout({}), {"ext4"}, "ext4", "ntfs-3g"},
        {"nothing", kNoFuse, {}, {}, "", "ntfs-3g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No loadable modules here, so a driver comes either from the kernel's list or from a FUSE
        // program.
        const auto facts = machine(c.kernel, {}, c.tools);
        const auto offered = offeredFileSystems(facts);
        std::vector<std::string> texts;
        for (const auto& choice : offered) {
            texts.emplace_back(choice.text);
            EXPECT_TRUE(fileSystemSupport(choice.kind, facts).usable());
            // The choice's name, unlike its display text, must parse back to the same kind.
            EXPECT_EQ(parseFileSystemKind(choice.name), choice.kind);
        }
        EXPECT_EQ(texts, c.texts);
        const int preferred = preferredChoice(offered);
        // A negative index means that nothing is preferred, as with an empty list, and must not be
        // used as a subscript. Without mkntfs the expected index is 2, the ext4 entry after FAT
        // and FAT32.
        EXPECT_EQ(preferred < 0 ? "" : offered[static_cast<std::size_t>(preferred)].text,
                  std::string(c.preferred));
        EXPECT_EQ(fileSystemSupport(FileSystemKind::Ntfs, facts).missingPackage, c.missingNtfsPackage);
    }
    // The package named depends on which half is missing: the making program here, the FUSE driver
    // in the next check, where the kernel has no vfat to fall back on.
    EXPECT_EQ(
        fileSystemSupport(FileSystemKind::Fat, machine(kNoFat, {}, toolsWithout({"/usr/sbin/mkfs.fat"})))
            .missingPackage,
        "dosfstools");
    EXPECT_EQ(
        fileSystemSupport(FileSystemKind::Fat32, machine(kNoFat, {}, toolsWithout({"/usr/bin/fusefat"})))
            .missingPackage,
        "fusefat");
}

TEST(FileSystemsTest, NamesAsTheUserKnowsThem) {
    EXPECT_EQ(fileSystemDisplayName("vfat", "FAT32"), "FAT32");
    // Both probes report the type vfat; only the version tells FAT32 from the older FAT.
    EXPECT_EQ(fileSystemDisplayName("vfat", "FAT16"), "FAT");
    EXPECT_EQ(fileSystemDisplayName("ntfs", ""), "NTFS");
    EXPECT_EQ(fileSystemDisplayName("ext4", "1.0"), "ext4");
    for (const char* type : {"fuseblk", "ntfs3"}) {
        EXPECT_EQ(displayNameOfMountType(type), "NTFS");
    }
    EXPECT_EQ(displayNameOfMountType("ext4"), "ext4");
    EXPECT_EQ(parseFileSystemKind("fat32"), FileSystemKind::Fat32);
    EXPECT_FALSE(parseFileSystemKind("NTFS (Recommended)").has_value());
}

} // namespace
} // namespace vx::platform
