/*
 * Wraps POSIX shared memory, named semaphores and flock into movable handles, and reads process
 * details from /proc. Sections and locks get their descriptors from openShm, which either makes an
 * object and sets its access or checks the owner and mode of one already there; events do the same
 * through the semaphore's file. A handle owns its resource and gives it up on close, destruction
 * or reassignment, while the name lives on until unlink. Failures travel through errno, which
 * fromErrno turns into an error code. An event or lock must be opened before it is waited on, set
 * or locked, since those calls use the handle unchecked.
 */
#include "platform/system/SharedObjects.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <semaphore.h>
#include <sstream>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace vx::platform {
namespace {

// The umask can strip bits from this mode at creation, so applyAccess sets it again with fchmod.
constexpr mode_t kObjectMode = 0660;

// Call it straight after the failing call: a close in between may overwrite errno.
std::error_code fromErrno() {
    return {errno, std::generic_category()};
}

// Accepts 2 to 239 characters with a single slash, at the front: "/VaultexSvcRequest" passes, "/"
// is too short and "/a/b" has a second slash. semaphorePath relies on this, as it cuts off the
// first character blindly.
bool validName(const std::string& name) {
    return name.size() >= 2 && name.size() < 240 && name.front() == '/' &&
           name.find('/', 1) == std::string::npos;
}

// Follows the Linux C library's layout, where "/VaultexSvcRequest" is the file
// "/dev/shm/sem.VaultexSvcRequest". The path is needed because a sem_t offers no descriptor to
// check or change access on.
std::string semaphorePath(const std::string& name) {
    return std::string(kShmDirectory) + "/sem." + name.substr(1);
}

// Gives an object we made (or took over) to root:vaultex 0660. Without the group (a machine
// not set up yet) the object stays private to its creator.
void applyAccess(int fd) {
    auto group = vaultexGroupId();
    if (group) {
        // An owner of -1 tells fchown to leave the user as it is; a process that is not root may
        // change just the group.
        uid_t owner = ::geteuid() == 0 ? 0 : static_cast<uid_t>(-1);
        if (::fchown(fd, owner, *group) != 0) {
            // A user outside the group cannot hand the object to it; keep it private.
            ::fchmod(fd, 0600);
            return;
        }
        ::fchmod(fd, kObjectMode);
    } else {
        ::fchmod(fd, 0600);
    }
}

// An existing object is trusted only when root or we ourselves made it and nobody else can
// reach it beyond the group: a member of the group could make an object of that group, and
// stand in for the service with it.
bool trustworthy(const struct stat& st) {
    // The low three mode bits must be clear: 0660 passes, 0664 leaves 4 and is refused.
    return (st.st_mode & S_IRWXO) == 0 && (st.st_uid == 0 || st.st_uid == ::geteuid());
}

// Gives an absolute time on the monotonic clock, so retries after a signal do not lengthen the
// wait and changes to the wall clock do not matter. Expects timeoutMs of 0 or more; callers handle
// negative values first.
void waitDeadline(struct timespec& deadline, int timeoutMs) {
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // Nanoseconds must stay below one second or the semaphore wait rejects the deadline. For 1500
    // ms from 10.7 s: 11 s plus 1200000000 ns, carried over to 12 s plus 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
}

// Returns a descriptor the caller must close, or -1 with errno set. Without create, a single pass
// settles the result; with it, a pass repeats only after root has removed a refused object, four
// passes at most.
int openShm(const std::string& name, int flags, bool create) {
    if (!validName(name)) {
        errno = EINVAL;
        return -1;
    }
    // Root may meet an object that someone else planted under our name: it is removed and
    // made anew rather than used (or left to keep the service from starting).
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (create) {
            // O_EXCL makes it certain that the object is ours before applyAccess changes its owner
            // and mode; an existing one falls through to the check below.
            int fd = ::shm_open(name.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, kObjectMode);
            if (fd >= 0) {
                applyAccess(fd);
                return fd;
            }
            if (errno != EEXIST) {
                return -1;
            }
        }
        int fd = ::shm_open(name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0);
        if (fd < 0) {
            return -1;
        }
        struct stat st {};
        // The check reads the opened descriptor, not the name, so the object examined is the very
        // one returned.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && trustworthy(st)) {
            return fd;
        }
        ::close(fd);
        if (!create || ::geteuid() != 0 || ::shm_unlink(name.c_str()) != 0) {
            break;
        }
    }
    // Set explicitly because the calls above may have left another value in errno, and callers
    // report whatever is there.
    errno = EPERM;
    return -1;
}

} // namespace

std::optional<gid_t> vaultexGroupId() {
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    if (::getgrnam_r("vaultex", &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    // Only the number is handed out; the entry's strings point into the local buffer.
    return found->gr_gid;
}

// ---- SharedSection

SharedSection::SharedSection(SharedSection&& other) noexcept
    : m_view(std::exchange(other.m_view, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

SharedSection& SharedSection::operator=(SharedSection&& other) noexcept {
    // Without this test, self-assignment would unmap the view and lose it.
    if (this != &other) {
        close();
        m_view = std::exchange(other.m_view, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SharedSection::~SharedSection() {
    close();
}

// Takes over fd and closes it on every path; the mapping stays valid without it. The members
// change only on success, so callers close the old view first.
std::error_code SharedSection::map(int fd, std::size_t size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        auto error = fromErrno();
        ::close(fd);
        return error;
    }
    // A new object has size 0 and is grown here, filled with zeros; touching mapped pages beyond
    // its end would raise SIGBUS. A larger object is never shrunk, since others may have it
    // mapped.
    if (static_cast<std::size_t>(st.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        auto error = fromErrno();
        ::close(fd);
        return error;
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
        return fromErrno();
    }
    m_view = static_cast<std::uint8_t*>(view);
    m_size = size;
    return {};
}

std::error_code SharedSection::createOrOpen(const std::string& name, std::size_t size) {
    close();
    int fd = openShm(name, O_RDWR, true);
    if (fd < 0) {
        return fromErrno();
    }
    return map(fd, size);
}

// A missing name is an error here, but an existing object smaller than size is still grown by map.
std::error_code SharedSection::open(const std::string& name, std::size_t size) {
    close();
    int fd = openShm(name, O_RDWR, false);
    if (fd < 0) {
        return fromErrno();
    }
    return map(fd, size);
}

void SharedSection::close() {
    if (m_view != nullptr) {
        ::munmap(m_view, m_size);
        m_view = nullptr;
        m_size = 0;
    }
}

// Removes the name alone: existing mappings keep working, and a later createOrOpen under this name
// makes a separate object that they do not share.
std::error_code SharedSection::unlink(const std::string& name) {
    if (::shm_unlink(name.c_str()) != 0) {
        return fromErrno();
    }
    return {};
}

// ---- NamedEvent

NamedEvent::NamedEvent(NamedEvent&& other) noexcept : m_sem(std::exchange(other.m_sem, nullptr)) {}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
    if (this != &other) {
        close();
        m_sem = std::exchange(other.m_sem, nullptr);
    }
    return *this;
}

NamedEvent::~NamedEvent() {
    close();
}

std::error_code NamedEvent::create(const std::string& name) {
    close();
    if (!validName(name)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // O_EXCL separates making from finding: a new semaphore starts at 0, not set, and gets its
    // access below, while EEXIST leads to open and its check.
    sem_t* sem = ::sem_open(name.c_str(), O_CREAT | O_EXCL, kObjectMode, 0);
    if (sem != SEM_FAILED) {
        int fd = ::open(semaphorePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            applyAccess(fd);
            ::close(fd);
        }
        m_sem = sem;
        return {};
    }
    if (errno != EEXIST) {
        return fromErrno();
    }
    if (auto error = open(name)) {
        // Only a refusal by the check, met by root, leads to removal; other errors, such as a
        // failed open, go back to the caller with the object left in place.
        if (error != std::errc::operation_not_permitted || ::geteuid() != 0 ||
            ::sem_unlink(name.c_str()) != 0) {
            return error;
        }
        // Planted by someone outside the group: removed, and made anew.
        sem = ::sem_open(name.c_str(), O_CREAT | O_EXCL, kObjectMode, 0);
        if (sem == SEM_FAILED) {
            return fromErrno();
        }
        int fd = ::open(semaphorePath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            applyAccess(fd);
            ::close(fd);
        }
        m_sem = sem;
        return {};
    }
    // An existing semaphore may still hold a post from an earlier run, which would wake the first
    // waiter for nothing.
    reset();
    return {};
}

std::error_code NamedEvent::open(const std::string& name) {
    close();
    if (!validName(name)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link under this name fails the regular-file test
    // below.
    if (::lstat(semaphorePath(name).c_str(), &st) != 0) {
        return fromErrno();
    }
    if (!S_ISREG(st.st_mode) || !trustworthy(st)) {
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    sem_t* sem = ::sem_open(name.c_str(), 0);
    if (sem == SEM_FAILED) {
        return fromErrno();
    }
    m_sem = sem;
    return {};
}

void NamedEvent::close() {
    if (m_sem != nullptr) {
        ::sem_close(static_cast<sem_t*>(m_sem));
        m_sem = nullptr;
    }
}

std::error_code NamedEvent::unlink(const std::string& name) {
    if (::sem_unlink(name.c_str()) != 0) {
        return fromErrno();
    }
    return {};
}

// Posts only when the count is 0, so two calls before a wait give one wake-up: the first raises it
// to 1, the second returns early.
void NamedEvent::set() {
    auto* sem = static_cast<sem_t*>(m_sem);
    int value = 0;
    // Two setters racing may leave a count of two; the receiver treats any wake-up as one
    // message, and the lock around every send keeps setters apart in practice.
    if (::sem_getvalue(sem, &value) == 0 && value > 0) {
        return;
    }
    ::sem_post(sem);
}

// Takes counts until none is left, so a count of two from racing setters is cleared as well.
void NamedEvent::reset() {
    auto* sem = static_cast<sem_t*>(m_sem);
    while (::sem_trywait(sem) == 0) {
    }
}

// A successful semaphore wait takes the count down by one, which is the auto-reset: one waiter
// gets through per post. False covers errors as well as a time-out. With timeoutMs 0 the deadline
// is now, so a set event is still taken and an unset one fails at once.
bool NamedEvent::wait(int timeoutMs) {
    auto* sem = static_cast<sem_t*>(m_sem);
    if (timeoutMs < 0) {
        while (::sem_wait(sem) != 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        return true;
    }
    struct timespec deadline {};
    waitDeadline(deadline, timeoutMs);
    while (::sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) != 0) {
        // A signal handler may interrupt the wait; it resumes with the same absolute deadline.
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// ---- ProcessLock

ProcessLock::ProcessLock(ProcessLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

ProcessLock& ProcessLock::operator=(ProcessLock&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

ProcessLock::~ProcessLock() {
    close();
}

// Opens the object without taking the lock. Its contents are not used and it is never sized; it
// exists to give flock something to act on.
std::error_code ProcessLock::create(const std::string& name) {
    close();
    m_fd = openShm(name, O_RDWR, true);
    return m_fd < 0 ? fromErrno() : std::error_code{};
}

std::error_code ProcessLock::open(const std::string& name) {
    close();
    // Read-only access is enough, because flock grants an exclusive lock whatever the open mode.
    m_fd = openShm(name, O_RDONLY, false);
    return m_fd < 0 ? fromErrno() : std::error_code{};
}

// The lock belongs to the open file description, so it goes when the last descriptor for it
// closes. A forked child shares it until it closes its copy or calls exec, where O_CLOEXEC closes
// it.
void ProcessLock::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::error_code ProcessLock::unlink(const std::string& name) {
    if (::shm_unlink(name.c_str()) != 0) {
        return fromErrno();
    }
    return {};
}

// Locking again through the same handle succeeds at once, while a second handle competes even
// within one process.
std::error_code ProcessLock::lock(int timeoutMs) {
    if (timeoutMs < 0) {
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                return fromErrno();
            }
        }
        return {};
    }
    // flock has no time-out of its own: ask every 10 ms until the deadline.
    struct timespec deadline {};
    waitDeadline(deadline, timeoutMs);
    for (;;) {
        // Tried before the deadline is looked at, so a time-out of 0 still makes one attempt. With
        // 25 ms and a busy lock, attempts come at about 0, 10, 20 and 30 ms, and the last ends in
        // timed_out.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            return {};
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return fromErrno();
        }
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec)) {
            return std::make_error_code(std::errc::timed_out);
        }
        struct timespec pause {};
        pause.tv_nsec = 10L * 1000 * 1000;
        ::nanosleep(&pause, nullptr);
    }
}

// False means held elsewhere or failed, for instance on a closed handle; the two are not told
// apart.
bool ProcessLock::tryLock() {
    return ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

void ProcessLock::unlock() {
    ::flock(m_fd, LOCK_UN);
}

bool ProcessLock::isHeld(const std::string& name) {
    if (!validName(name)) {
        return false;
    }
    int fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) {
        return false;
    }
    // Probes with a shared lock, which an exclusive holder blocks with EWOULDBLOCK; other errors
    // count as not held. If the probe succeeds, closing fd drops it again.
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

std::optional<pid_t> ProcessLock::holderOf(const std::string& name) {
    if (!validName(name)) {
        return std::nullopt;
    }
    // The temporary handle closes the descriptor on return, and a failed open leaves -1, which
    // holder answers with nullopt.
    ProcessLock lock;
    lock.m_fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    return lock.holder();
}

// Finds the holder by matching this object's device and inode against the kernel's table. The
// answer is a snapshot: the lock may change hands right after.
std::optional<pid_t> ProcessLock::holder() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) {
        return std::nullopt;
    }
    std::ostringstream key;
    key << std::hex;
    // Builds the table's form, device numbers in hex with two digits and the inode in decimal:
    // major 0, minor 27 and inode 2 give "00:1b:2". A width lasts for one output, so it is set
    // again for the minor number; the fill stays.
    key.width(2);
    key.fill('0');
    key << major(st.st_dev) << ':';
    key.width(2);
    key << minor(st.st_dev) << ':' << std::dec << st.st_ino;
    std::string wanted = key.str();
    // Lines read "1: FLOCK  ADVISORY  WRITE 1234 00:1b:2 0 EOF"; waiters carry "->".
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string index, kind, mode, access, pid, where;
        fields >> index >> kind;
        // The arrow stands where the lock kind would be and shifts the later fields; a waiter does
        // not hold the lock anyway.
        if (kind == "->") {
            continue;
        }
        fields >> mode >> access >> pid >> where;
        // WRITE marks an exclusive lock, so the shared probe of isHeld is not mistaken for a
        // holder.
        if (kind == "FLOCK" && access == "WRITE" && where == wanted) {
            long value = std::strtol(pid.c_str(), nullptr, 10);
            // A pid of 0 or below names no process to report, so the scan goes on.
            if (value > 0) {
                return static_cast<pid_t>(value);
            }
        }
    }
    return std::nullopt;
}

// ---- credentials

bool ProcessCredentials::inGroup(gid_t gid) const {
    // Checked apart from the list, since the supplementary groups need not include the effective
    // one.
    if (effectiveGid == gid) {
        return true;
    }
    for (gid_t g : groups) {
        if (g == gid) {
            return true;
        }
    }
    return false;
}

// Gives nullopt when the process has gone or its record cannot be read. The result describes the
// moment of reading; a pid can later be reused by another process.
std::optional<ProcessCredentials> credentialsOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    if (!status) {
        return std::nullopt;
    }
    ProcessCredentials credentials;
    credentials.pid = pid;
    bool haveUid = false;
    bool haveGid = false;
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "Uid:") {
            unsigned long real = 0;
            unsigned long effective = 0;
            // The columns start with the real and effective ids: "Uid: 1000 0 0 0" gives real 1000
            // and effective 0, so isRoot is true.
            haveUid = static_cast<bool>(fields >> real >> effective);
            credentials.realUid = static_cast<uid_t>(real);
            credentials.effectiveUid = static_cast<uid_t>(effective);
        } else if (key == "Gid:") {
            unsigned long real = 0;
            unsigned long effective = 0;
            haveGid = static_cast<bool>(fields >> real >> effective);
            credentials.effectiveGid = static_cast<gid_t>(effective);
        } else if (key == "Groups:") {
            unsigned long g = 0;
            while (fields >> g) {
                credentials.groups.push_back(static_cast<gid_t>(g));
            }
        }
    }
    // The ids default to 0, which is root, so a record lacking either line must not be returned.
    // An empty group list is valid and does not count as missing.
    if (!haveUid || !haveGid) {
        return std::nullopt;
    }
    return credentials;
}

} // namespace vx::platform
