#include "platform/system/FileProtection.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <poll.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace vx::platform {
namespace {

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// File systems whose files live elsewhere (or whose server is a user's process): holding
// such a file would hang on a lost server or keep a user's FUSE mount busy.
bool isRemoteFileSystem(long type) {
    constexpr long kSmb2 = static_cast<long>(0xFE534D42);
    constexpr long kCifs = static_cast<long>(0xFF534D42);
    constexpr long kFuse = 0x65735546;
    constexpr long kCeph = 0x00C36400;
    constexpr long k9p = 0x01021997;
    switch (type) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case kSmb2:
    case kCifs:
    case kFuse:
    case kCeph:
    case k9p:
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// Whether the block device of a file system is removable (a USB stick, a card): its sysfs
// entry, or for a partition its disk's, says so. Devices without a sysfs entry (anonymous
// devices of btrfs, tmpfs, overlay) are not removable media.
bool onRemovableDevice(dev_t device) {
    if (major(device) == 0) {
        return false;
    }
    const std::string base =
        "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    // A partition has no flag of its own; its disk's is one folder up.
    const bool partition = static_cast<bool>(std::ifstream(base + "/partition"));
    std::ifstream in(base + (partition ? "/../removable" : "/removable"));
    int flag = 0;
    return static_cast<bool>(in >> flag) && flag == 1;
}

// The kernel's own file systems (what lives there is no user's container) and the magic
// numbers linux/magic.h does not name.
bool isPseudoFileSystem(long type) {
    constexpr long kCgroup2 = 0x63677270;
    constexpr long kMqueue = 0x19800202;
    constexpr long kConfigfs = 0x62656570;
    constexpr long kFusectl = 0x65735543;
    constexpr long kBinfmt = 0x42494e4d;
    switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case kCgroup2:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case HUGETLBFS_MAGIC:
    case NSFS_MAGIC:
    case kMqueue:
    case kConfigfs:
    case kFusectl:
    case kBinfmt:
        return true;
    default:
        return false;
    }
}

#ifndef STATX_MNT_ID_UNIQUE
#define STATX_MNT_ID_UNIQUE 0x00004000U
#endif

// The file's status with the id of its mount: the id /proc/self/mountinfo lists, or with
// `unique` the kernel's 64-bit id that is never reused (Linux 6.8 on; older kernels give the
// listed one, which a later mount may reuse).
std::error_code statxOf(int fd, struct statx& out, bool unique = false) {
    const unsigned mask = STATX_BASIC_STATS | (unique ? STATX_MNT_ID_UNIQUE : STATX_MNT_ID);
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, mask, &out) != 0) {
        return lastError();
    }
    if (unique && (out.stx_mask & STATX_MNT_ID_UNIQUE) == 0) {
        return statxOf(fd, out, false);
    }
    if ((out.stx_mask & (STATX_MNT_ID | STATX_MNT_ID_UNIQUE)) == 0) {
        return std::make_error_code(std::errc::not_supported);
    }
    return {};
}

bool isRootOfMount(const struct statx& status) {
    return (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// The mount point of mount `id` as /proc/self/mountinfo lists it (octal escapes undone);
// empty when it is not listed.
std::string mountPointOf(std::uint64_t id) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::uint64_t mountId = 0;
        std::string parent, device, root, point;
        if (!(fields >> mountId >> parent >> device >> root >> point) || mountId != id) {
            continue;
        }
        std::string unescaped;
        for (std::size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size() &&
                std::isdigit(static_cast<unsigned char>(point[i + 1]))) {
                unescaped += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                unescaped += point[i];
            }
        }
        return unescaped;
    }
    return {};
}

bool isUnder(const std::string& path, const std::string& folder) {
    return path == folder || path.starts_with(folder + "/");
}

// Whether files under `mountPoint` on a file system of `type` are no place to hold: the
// system's device, process and kernel folders, and a memory file system all users can write.
bool isSharedOrSystemPlace(const std::string& mountPoint, long type) {
    if (mountPoint.empty() || isUnder(mountPoint, "/proc") || isUnder(mountPoint, "/sys") ||
        isUnder(mountPoint, "/dev")) {
        return true;
    }
    if (type == TMPFS_MAGIC || type == RAMFS_MAGIC) {
        struct stat root {};
        return ::stat(mountPoint.c_str(), &root) != 0 || (root.st_mode & S_IWOTH) != 0;
    }
    return false;
}

} // namespace

FileToProtect::FileToProtect(FileToProtect&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_id(other.m_id), m_mountRoot(other.m_mountRoot),
      m_path(std::move(other.m_path)) {}

FileToProtect& FileToProtect::operator=(FileToProtect&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_id = other.m_id;
        m_mountRoot = other.m_mountRoot;
        m_path = std::move(other.m_path);
    }
    return *this;
}

FileToProtect::~FileToProtect() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::error_code FileToProtect::open(const std::string& path, uid_t owner, FileToProtect& out) {
    FileToProtect file;
    file.m_fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (file.m_fd < 0) {
        return lastError();
    }
    struct statx status {};
    if (auto error = statxOf(file.m_fd, status)) {
        return error;
    }
    if (S_ISLNK(status.stx_mode)) {
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    if (!S_ISREG(status.stx_mode)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    if (status.stx_uid != owner) {
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    struct statfs fileSystem {};
    if (::fstatfs(file.m_fd, &fileSystem) != 0) {
        return lastError();
    }
    const auto type = static_cast<long>(fileSystem.f_type);
    const dev_t device = makedev(status.stx_dev_major, status.stx_dev_minor);
    if (isRemoteFileSystem(type) || isPseudoFileSystem(type) || onRemovableDevice(device) ||
        isSharedOrSystemPlace(mountPointOf(status.stx_mnt_id), type)) {
        return std::make_error_code(std::errc::cross_device_link);
    }
    file.m_id = FileId{device, static_cast<ino_t>(status.stx_ino)};
    file.m_mountRoot = isRootOfMount(status);
    file.m_path = path;
    out = std::move(file);
    return {};
}

ProtectedFile::ProtectedFile(ProtectedFile&& other) noexcept
    : m_mountFd(std::exchange(other.m_mountFd, -1)), m_path(std::move(other.m_path)), m_id(other.m_id),
      m_mountId(std::exchange(other.m_mountId, 0)) {}

ProtectedFile& ProtectedFile::operator=(ProtectedFile&& other) noexcept {
    if (this != &other) {
        release();
        m_mountFd = std::exchange(other.m_mountFd, -1);
        m_path = std::move(other.m_path);
        m_id = other.m_id;
        m_mountId = std::exchange(other.m_mountId, 0);
    }
    return *this;
}

ProtectedFile::~ProtectedFile() {
    release();
}

std::error_code ProtectedFile::protect(const FileToProtect& file, ProtectedFile& out,
                                       const CheckHook& afterCheck) {
    out.release();
    if (file.m_fd < 0) {
        return std::make_error_code(std::errc::bad_file_descriptor);
    }
    if (file.m_mountRoot) {
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
    if (afterCheck) {
        afterCheck();
    }
    // Both ends of the mount are the descriptor: the mount lands on the inode checked above
    // whatever the path names by now.
    const int tree = static_cast<int>(
        ::syscall(SYS_open_tree, file.m_fd, "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH));
    if (tree < 0) {
        return lastError();
    }
    if (::syscall(SYS_move_mount, tree, "", file.m_fd, "",
                  MOVE_MOUNT_F_EMPTY_PATH | MOVE_MOUNT_T_EMPTY_PATH) != 0) {
        const auto error = lastError();
        ::close(tree);
        return error;
    }
    out.m_mountFd = tree;
    out.m_path = file.m_path;
    out.m_id = file.m_id;
    struct statx status {};
    out.m_mountId = statxOf(tree, status, true) ? 0 : status.stx_mnt_id;
    return {};
}

std::error_code ProtectedFile::releaseLeftover(const std::string& path, std::uint64_t mountId, FileId id) {
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct statx status {};
    if (auto error = statxOf(fd, status, true)) {
        return error;
    }
    const FileId found{makedev(status.stx_dev_major, status.stx_dev_minor),
                       static_cast<ino_t>(status.stx_ino)};
    if (status.stx_mnt_id != mountId || !isRootOfMount(status) || !(found == id)) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::umount2(self.c_str(), MNT_DETACH) == 0 ? std::error_code{} : lastError();
}

void ProtectedFile::release() {
    if (m_mountFd < 0) {
        return;
    }
    // The descriptor names the root of the mount made above, so this detaches exactly that
    // mount, never another one mounted at the same path later.
    const std::string self = "/proc/self/fd/" + std::to_string(m_mountFd);
    (void)::umount2(self.c_str(), MNT_DETACH);
    ::close(m_mountFd);
    m_mountFd = -1;
}

bool ProtectedFile::mountIdsAreUnique() {
    const int fd = ::open("/", O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct statx status {};
    const bool unique = ::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID_UNIQUE, &status) == 0 &&
                        (status.stx_mask & STATX_MNT_ID_UNIQUE) != 0;
    ::close(fd);
    return unique;
}

ProcessWatch::ProcessWatch(ProcessWatch&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_pid(std::exchange(other.m_pid, -1)) {}

ProcessWatch& ProcessWatch::operator=(ProcessWatch&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_pid = std::exchange(other.m_pid, -1);
    }
    return *this;
}

ProcessWatch::~ProcessWatch() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

std::error_code ProcessWatch::watch(pid_t pid, ProcessWatch& out) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return lastError();
    }
    out = ProcessWatch();
    out.m_fd = fd;
    out.m_pid = pid;
    return {};
}

bool ProcessWatch::isAlive() const {
    if (m_fd < 0) {
        return false;
    }
    pollfd entry{m_fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, 0);
    return ready == 0;
}

} // namespace vx::platform
