#include "platform/system/VolumeSpace.h"

#include <cerrno>
#include <fstream>
#include <sys/statfs.h>
#include <sys/statvfs.h>

namespace vx::platform {
namespace {

constexpr long kMsdosMagic = 0x4d44;
constexpr long kFuseMagic = 0x65735546;
constexpr std::uint64_t kFatMaxFile = 4294967295ULL; // 4 GiB - 1

// A FUSE mount's type as the mount table names it ("fuseblk" with a FAT driver shows as
// "fuse.fusefat" or similar): the last matching mount point that contains the folder.
bool fuseIsFat(const std::string& folder) {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type, rest;
    std::size_t best = 0;
    bool fat = false;
    while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
        const bool inside = folder.compare(0, point.size(), point) == 0 &&
                            (folder.size() == point.size() || point == "/" || folder[point.size()] == '/');
        if (inside && point.size() >= best) {
            best = point.size();
            fat = type.find("fat") != std::string::npos || type.find("msdos") != std::string::npos;
        }
    }
    return fat;
}

} // namespace

std::error_code volumeSpace(const std::string& folder, VolumeSpace& out) {
    struct statvfs vfs {};
    struct statfs fs {};
    if (::statvfs(folder.c_str(), &vfs) != 0 || ::statfs(folder.c_str(), &fs) != 0) {
        return {errno, std::generic_category()};
    }
    out = VolumeSpace{};
    out.available = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    out.isFat = fs.f_type == kMsdosMagic || (fs.f_type == kFuseMagic && fuseIsFat(folder));
    out.maxFileSize = out.isFat ? kFatMaxFile : 0;
    out.readOnly = (vfs.f_flag & ST_RDONLY) != 0;
    return {};
}

} // namespace vx::platform
