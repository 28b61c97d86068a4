#include "platform/system/FileProtection.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <linux/magic.h>
#include <poll.h>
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

} // namespace

ProtectedFile::ProtectedFile(ProtectedFile&& other) noexcept
    : m_mountFd(std::exchange(other.m_mountFd, -1)), m_path(std::move(other.m_path)) {}

ProtectedFile& ProtectedFile::operator=(ProtectedFile&& other) noexcept {
    if (this != &other) {
        release();
        m_mountFd = std::exchange(other.m_mountFd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

ProtectedFile::~ProtectedFile() {
    release();
}

std::error_code ProtectedFile::protect(const std::string& path, uid_t owner, ProtectedFile& out,
                                       const CheckHook& afterCheck) {
    out.release();
    // O_PATH opens nothing for reading (no device is touched, no FIFO blocks) and still
    // names the file for the checks and the mount.
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return lastError();
    }
    if (S_ISLNK(status.st_mode)) {
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    if (!S_ISREG(status.st_mode)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    if (status.st_uid != owner) {
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    struct statfs fileSystem {};
    if (::fstatfs(fd, &fileSystem) != 0) {
        return lastError();
    }
    if (isRemoteFileSystem(static_cast<long>(fileSystem.f_type)) || onRemovableDevice(status.st_dev)) {
        return std::make_error_code(std::errc::cross_device_link);
    }
    if (afterCheck) {
        afterCheck();
    }

    // Both ends of the mount are the descriptor: the mount lands on the inode checked above
    // whatever the path names by now.
    const int tree = static_cast<int>(
        ::syscall(SYS_open_tree, fd, "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_EMPTY_PATH));
    if (tree < 0) {
        return lastError();
    }
    if (::syscall(SYS_move_mount, tree, "", fd, "", MOVE_MOUNT_F_EMPTY_PATH | MOVE_MOUNT_T_EMPTY_PATH) != 0) {
        const auto error = lastError();
        ::close(tree);
        return error;
    }
    out.m_mountFd = tree;
    out.m_path = path;
    return {};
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
