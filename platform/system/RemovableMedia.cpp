/*
 * Answers from sysfs whether a block device is marked removable. A path is first traced to its
 * device: through the device number stat reports, or, when that number names no real device,
 * through the mount source listed in mountinfo. Anything that cannot be found or read counts as
 * not removable.
 */
#include "platform/system/RemovableMedia.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vx::platform {
namespace {

bool flagSet(const std::string& sysfsEntry) {
    // A partition has no flag of its own; its disk's is one folder up.
    const bool partition = static_cast<bool>(std::ifstream(sysfsEntry + "/partition"));
    // The sysfs entry is a symbolic link, and the kernel resolves ".." from the link's target.
    // /sys/class/block/sdb1/../removable is therefore the file of the disk sdb.
    std::ifstream in(sysfsEntry + (partition ? "/../removable" : "/removable"));
    int flag = 0;
    return static_cast<bool>(in >> flag) && flag == 1;
}

// The mount source of the mount holding `path` (the longest mount point that is a prefix).
std::string mountSourceOf(const std::string& path) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    std::string best;
    std::string source;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        std::string field;
        // A variable number of optional fields stands before the "-" separator; the type and
        // source follow it.
        while (fields >> field && field != "-") {
        }
        std::string type, mountSource;
        fields >> type >> mountSource;
        const bool below =
            path.compare(0, mountPoint.size(), mountPoint) == 0 &&
            (path.size() == mountPoint.size() || mountPoint == "/" || path[mountPoint.size()] == '/');
        // With >= a later entry of equal length wins, which is the mount placed on top when
        // several share one mount point.
        if (below && mountPoint.size() >= best.size()) {
            best = mountPoint;
            source = mountSource;
        }
    }
    return source;
}

} // namespace

bool isRemovableBlockDevice(const std::string& device) {
    std::string name = device;
    if (const auto slash = name.rfind('/'); slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return flagSet("/sys/class/block/" + name);
}

bool isOnRemovableMedia(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    // Major number 0 marks file systems without a block device of their own, such as FUSE mounts,
    // tmpfs and network mounts.
    if (major(status.st_dev) != 0) {
        return flagSet("/sys/dev/block/" + std::to_string(major(status.st_dev)) + ":" +
                       std::to_string(minor(status.st_dev)));
    }
    const std::string source = mountSourceOf(path);
    return source.rfind("/dev/", 0) == 0 && isRemovableBlockDevice(source);
}

} // namespace vx::platform
