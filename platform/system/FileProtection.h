#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <system_error>

// Holding a file so that it cannot be deleted or renamed: Linux has no "deny delete" sharing
// mode, so the file is made a mount point of its own (a bind mount of the file onto itself).
// unlink and rename then fail with EBUSY; reading, writing and mounting the file go on.
namespace vx::platform {

class ProtectedFile {
public:
    // Called after the file is opened and checked and before it is mounted (tests use it to
    // swap the path for something else in between).
    using CheckHook = std::function<void()>;

    ProtectedFile() = default;
    ProtectedFile(const ProtectedFile&) = delete;
    ProtectedFile& operator=(const ProtectedFile&) = delete;
    ProtectedFile(ProtectedFile&& other) noexcept;
    ProtectedFile& operator=(ProtectedFile&& other) noexcept;
    ~ProtectedFile(); // releases

    // Opens `path` without following a final symbolic link and checks the open file: a
    // regular file owned by `owner`, on a local disk that is not removable and not a network
    // or FUSE file system. Then mounts that very file onto itself, naming both ends by the
    // open descriptor, never by the path again: a path swapped after the check cannot move
    // the mount onto another file. Errors: ELOOP (a link), EINVAL (not a regular file),
    // EPERM (another owner), EXDEV (removable, network or FUSE), or the system call's.
    [[nodiscard]] static std::error_code protect(const std::string& path, uid_t owner, ProtectedFile& out,
                                                 const CheckHook& afterCheck = {});

    [[nodiscard]] bool isHeld() const { return m_mountFd >= 0; }
    [[nodiscard]] const std::string& path() const { return m_path; }
    // Detaches the mount; the file can be deleted again.
    void release();

private:
    int m_mountFd = -1;
    std::string m_path;
};

// A watch on a running process that stays true to that process (a pidfd): a later process
// with the same number is never mistaken for it.
class ProcessWatch {
public:
    ProcessWatch() = default;
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;
    ProcessWatch(ProcessWatch&& other) noexcept;
    ProcessWatch& operator=(ProcessWatch&& other) noexcept;
    ~ProcessWatch();

    [[nodiscard]] static std::error_code watch(pid_t pid, ProcessWatch& out);
    [[nodiscard]] pid_t pid() const { return m_pid; }
    // False once the process has ended.
    [[nodiscard]] bool isAlive() const;

private:
    int m_fd = -1;
    pid_t m_pid = -1;
};

} // namespace vx::platform
