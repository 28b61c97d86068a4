#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <system_error>
#include <vector>

// Named, system-wide objects for the service channels: a shared-memory section, an
// auto-reset event (a named semaphore that never counts above one) and a process lock that
// the kernel releases when its holder dies (flock on a shared-memory object: an abandoned
// lock and a vanished owner are both visible, and /proc/locks names the holding process).
//
// Names are POSIX names with one leading slash ("/VaultexSvcRequest"). Objects that we
// create belong to the group "vaultex" (and to root when we are root), mode 0660: no access
// for others. An existing object is opened only when it belongs to root or to ourselves and
// grants nothing to others; one that belongs to anybody else fails with EPERM (a member of
// the group could have made it to stand in for the service's), a missing one with ENOENT.
namespace vx::platform {

// The group whose members may use Vaultex's privileged services; nullopt when it is missing.
[[nodiscard]] std::optional<gid_t> vaultexGroupId();

// Where the kernel keeps POSIX shared-memory objects and semaphores.
inline constexpr const char* kShmDirectory = "/dev/shm";

class SharedSection {
public:
    SharedSection() = default;
    SharedSection(const SharedSection&) = delete;
    SharedSection& operator=(const SharedSection&) = delete;
    SharedSection(SharedSection&& other) noexcept;
    SharedSection& operator=(SharedSection&& other) noexcept;
    ~SharedSection();

    // Creates the section, or opens it when it exists and passes the access check. Root
    // removes an object that fails the check and makes it anew.
    [[nodiscard]] std::error_code createOrOpen(const std::string& name, std::size_t size);
    [[nodiscard]] std::error_code open(const std::string& name, std::size_t size);
    // Unmaps; the name stays.
    void close();
    [[nodiscard]] static std::error_code unlink(const std::string& name);

    [[nodiscard]] bool isOpen() const { return m_view != nullptr; }
    [[nodiscard]] std::uint8_t* data() { return m_view; }
    [[nodiscard]] std::size_t size() const { return m_size; }

private:
    [[nodiscard]] std::error_code map(int fd, std::size_t size);

    std::uint8_t* m_view = nullptr;
    std::size_t m_size = 0;
};

class NamedEvent {
public:
    NamedEvent() = default;
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    NamedEvent(NamedEvent&& other) noexcept;
    NamedEvent& operator=(NamedEvent&& other) noexcept;
    ~NamedEvent();

    // Creates the event not set, or opens an existing one and clears it.
    [[nodiscard]] std::error_code create(const std::string& name);
    [[nodiscard]] std::error_code open(const std::string& name);
    void close();
    [[nodiscard]] static std::error_code unlink(const std::string& name);

    [[nodiscard]] bool isOpen() const { return m_sem != nullptr; }
    // Sets the event; setting a set event leaves it set once.
    void set();
    // Clears the event without waiting.
    void reset();
    // Waits until set (and clears it: auto-reset). timeoutMs < 0 waits without limit.
    // Returns false on time-out.
    [[nodiscard]] bool wait(int timeoutMs);

private:
    void* m_sem = nullptr; // sem_t*, kept opaque so that callers need no <semaphore.h>
};

class ProcessLock {
public:
    ProcessLock() = default;
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;
    ProcessLock(ProcessLock&& other) noexcept;
    ProcessLock& operator=(ProcessLock&& other) noexcept;
    ~ProcessLock();

    [[nodiscard]] std::error_code create(const std::string& name);
    [[nodiscard]] std::error_code open(const std::string& name);
    // Drops the handle (and with it any lock held through it).
    void close();
    [[nodiscard]] static std::error_code unlink(const std::string& name);

    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    // Waits up to timeoutMs (without limit when negative); timed_out when another holds it
    // that long. Whoever held it before may have died holding it: the kernel has released
    // it then, and the lock is simply ours.
    [[nodiscard]] std::error_code lock(int timeoutMs = -1);
    [[nodiscard]] bool tryLock();
    void unlock();

    // Whether any process (this one through another handle included) holds the named lock.
    // False when the name does not exist.
    [[nodiscard]] static bool isHeld(const std::string& name);
    // The process that holds this lock now, from the kernel's lock table.
    [[nodiscard]] std::optional<pid_t> holder() const;
    // The same for a named lock, whoever made it (nullopt also when the name is missing).
    [[nodiscard]] static std::optional<pid_t> holderOf(const std::string& name);

private:
    int m_fd = -1;
};

// Credentials of a running process, read from /proc (the kernel's record, not the
// process's own claim).
struct ProcessCredentials {
    pid_t pid = -1;
    uid_t realUid = 0;
    uid_t effectiveUid = 0;
    gid_t effectiveGid = 0;
    std::vector<gid_t> groups; // supplementary groups

    [[nodiscard]] bool isRoot() const { return effectiveUid == 0; }
    [[nodiscard]] bool inGroup(gid_t gid) const;
};
[[nodiscard]] std::optional<ProcessCredentials> credentialsOf(pid_t pid);

} // namespace vx::platform
