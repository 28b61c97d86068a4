// The FUSE edge of the daemon: the only place that speaks libfuse.
#define FUSE_USE_VERSION 312 // below 312 the multithreaded loop starts and ends a thread per request
#include "driver/daemon/VolumeFileSystem.h"

#include "common/CipherId.h"
#include "driver/daemon/EdgeGuard.h"
#include "driver/daemon/StatusErrno.h"
#include "platform/kernel/DebugPrint.h"
#include "platform/system/FuseConnection.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace vx::daemon {
namespace {

constexpr fuse_ino_t kFirstVolumeInode = 2; // inode 1 is the directory
constexpr std::string_view kVolumeFilePrefix = "VaultexVolume";
constexpr unsigned kMaxTransfer = 1024 * 1024;
constexpr unsigned kMaxThreads = 64; // enough for every slot's queue to stay full

bool slotOf(fuse_ino_t inode, std::uint32_t& slot) {
    if (inode < kFirstVolumeInode || inode >= kFirstVolumeInode + kVolumeSlotCount) {
        return false;
    }
    slot = static_cast<std::uint32_t>(inode - kFirstVolumeInode);
    return true;
}

VolumeFileSystem& self(fuse_req_t request) {
    return *static_cast<VolumeFileSystem*>(fuse_req_userdata(request));
}

const struct timespec kStartTime = [] {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

struct stat attributesOf(VolumeFileSystem& fs, fuse_ino_t inode) {
    struct stat attributes {};
    attributes.st_ino = inode;
    attributes.st_uid = 0;
    attributes.st_gid = 0;
    attributes.st_atim = attributes.st_mtim = attributes.st_ctim = kStartTime;
    std::uint32_t slot = 0;
    if (slotOf(inode, slot)) {
        attributes.st_mode = S_IFREG | 0600;
        attributes.st_nlink = 1;
        attributes.st_size = static_cast<off_t>(fs.endpoint().volumeSize(slot));
        attributes.st_blksize = static_cast<blksize_t>(kSectorSize);
        attributes.st_blocks = attributes.st_size / 512;
    } else {
        attributes.st_mode = S_IFDIR | 0755;
        attributes.st_nlink = 2;
    }
    return attributes;
}

void onInit(void*, fuse_conn_info* connection) {
    connection->max_write = kMaxTransfer;
    connection->max_read = kMaxTransfer; // must equal the max_read mount option
    // The loop device keeps many direct requests in flight; let the kernel queue them.
    connection->max_background = 128;
    connection->congestion_threshold = 96;
    if (connection->capable & FUSE_CAP_ASYNC_DIO) {
        connection->want |= FUSE_CAP_ASYNC_DIO;
    }
    connection->want &=
        ~static_cast<unsigned>(FUSE_CAP_SPLICE_READ | FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_MOVE);
}

void onLookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    std::string_view text(name);
    if (parent != FUSE_ROOT_ID || text.substr(0, kVolumeFilePrefix.size()) != kVolumeFilePrefix) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    std::string_view digits = text.substr(kVolumeFilePrefix.size());
    std::uint32_t slot = 0;
    bool valid = !digits.empty() && digits.size() <= 2 && (digits.size() == 1 || digits[0] != '0');
    for (char digit : digits) {
        valid = valid && digit >= '0' && digit <= '9';
        slot = slot * 10 + static_cast<std::uint32_t>(digit - '0');
    }
    if (!valid || slot >= kVolumeSlotCount) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    fuse_entry_param entry{};
    entry.ino = kFirstVolumeInode + slot;
    entry.attr = attributesOf(self(request), entry.ino);
    entry.attr_timeout = 0.0; // the size changes with every mount and unmount
    entry.entry_timeout = 3600.0;
    fuse_reply_entry(request, &entry);
}

void onGetattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
    std::uint32_t slot = 0;
    if (inode != FUSE_ROOT_ID && !slotOf(inode, slot)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    struct stat attributes = attributesOf(self(request), inode);
    fuse_reply_attr(request, &attributes, 0.0);
}

void onSetattr(fuse_req_t request, fuse_ino_t inode, struct stat*, int toSet, fuse_file_info*) {
    // A volume's size is its container's; times are not kept. Anything else is refused.
    constexpr int kHarmless = FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW |
                              FUSE_SET_ATTR_MTIME_NOW | FUSE_SET_ATTR_CTIME;
    if ((toSet & ~kHarmless) != 0) {
        fuse_reply_err(request, EPERM);
        return;
    }
    struct stat attributes = attributesOf(self(request), inode);
    fuse_reply_attr(request, &attributes, 0.0);
}

void onReaddir(fuse_req_t request, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
    if (inode != FUSE_ROOT_ID) {
        fuse_reply_err(request, ENOTDIR);
        return;
    }
    std::vector<char> buffer(size);
    std::size_t used = 0;
    for (off_t index = offset; index < static_cast<off_t>(kVolumeSlotCount) + 2; ++index) {
        std::string name;
        struct stat attributes {};
        if (index == 0) {
            name = ".";
            attributes.st_ino = FUSE_ROOT_ID;
            attributes.st_mode = S_IFDIR;
        } else if (index == 1) {
            name = "..";
            attributes.st_ino = FUSE_ROOT_ID;
            attributes.st_mode = S_IFDIR;
        } else {
            name = std::string(kVolumeFilePrefix) + std::to_string(index - 2);
            attributes.st_ino = kFirstVolumeInode + static_cast<fuse_ino_t>(index - 2);
            attributes.st_mode = S_IFREG;
        }
        std::size_t needed = fuse_add_direntry(request, buffer.data() + used, size - used, name.c_str(),
                                               &attributes, index + 1);
        if (needed > size - used) {
            break;
        }
        used += needed;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

void onOpen(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
    std::uint32_t slot = 0;
    if (!slotOf(inode, slot)) {
        fuse_reply_err(request, inode == FUSE_ROOT_ID ? EISDIR : ENOENT);
        return;
    }
    // A read-only volume refuses to be opened for writing, as a write-protected disk does;
    // losetup then attaches it read-only by itself.
    if ((info->flags & O_ACCMODE) != O_RDONLY && self(request).endpoint().volumeReadOnly(slot)) {
        fuse_reply_err(request, EROFS);
        return;
    }
    info->direct_io = 1;
    info->keep_cache = 0;
    self(request).endpoint().volumeFileOpened(slot, true);
    if (fuse_reply_open(request, info) != 0) {
        self(request).endpoint().volumeFileOpened(slot, false);
    }
}

void onRelease(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
    std::uint32_t slot = 0;
    if (slotOf(inode, slot)) {
        self(request).endpoint().volumeFileOpened(slot, false);
    }
    fuse_reply_err(request, 0);
}

// Reads into a buffer of the FUSE thread that serves the request. With the loop of libfuse
// 3.12 and later, threads live as long as the session, so each keeps one buffer grown to
// the largest read it served.
std::uint8_t* threadReadBuffer(std::size_t size) {
    struct Buffer {
        std::uint8_t* data = nullptr;
        std::size_t capacity = 0;
        ~Buffer() { std::free(data); }
    };
    thread_local Buffer buffer;
    if (size > buffer.capacity) {
        std::free(buffer.data);
        buffer.data = nullptr;
        buffer.capacity = 0;
        void* block = nullptr;
        if (posix_memalign(&block, 4096, size) != 0) {
            return nullptr;
        }
        buffer.data = static_cast<std::uint8_t*>(block);
        buffer.capacity = size;
    }
    return buffer.data;
}

// Set while an interrupt callback runs on this thread: libfuse holds the interrupted
// request's lock then, so a completion that the cancel causes must not reply from here.
thread_local bool t_inInterrupt = false;

void onInterrupt(fuse_req_t, void* data) {
    t_inInterrupt = true;
    static_cast<kernel::Request*>(data)->cancel();
    t_inInterrupt = false;
}

// One read, write or flush on its way through the driver. The completion is the FUSE reply:
// the thread that completes the request (the volume's worker, as a rule) answers the kernel
// at once, so no second hand-off stands between the worker and the reply. The FUSE thread
// that received the request waits until then, so that its buffers stay valid; it replies
// itself only when the completion came from inside an interrupt callback.
class Transfer {
public:
    enum class Reply : std::uint8_t { Data, Written, Flushed };

    Transfer(fuse_req_t fuseRequest, kernel::MajorFunction function, Reply reply, const std::uint8_t* data)
        : m_fuseRequest(fuseRequest), m_request(function), m_reply(reply), m_data(data) {}

    kernel::Request& request() { return m_request; }

    void run(std::uint32_t slot) {
        m_request.setCompletionCallback([this](kernel::Request&) { completed(); });
        fuse_req_interrupt_func(m_fuseRequest, onInterrupt, &m_request);
        self(m_fuseRequest).endpoint().submitTransfer(slot, m_request);
        std::unique_lock lock(m_lock);
        m_done.wait(lock, [this] { return m_finished; });
        if (!m_replied) {
            lock.unlock();
            answer();
        }
    }

private:
    void completed() {
        bool replied = false;
        if (!t_inInterrupt) {
            answer();
            replied = true;
        }
        std::lock_guard lock(m_lock);
        m_replied = replied;
        m_finished = true;
        m_done.notify_one();
    }

    void answer() {
        // Waits for an interrupt callback running on another thread: after the reply the
        // FUSE request is gone, and with it the callback's argument.
        fuse_req_interrupt_func(m_fuseRequest, nullptr, nullptr);
        const NtStatus status = m_request.status();
        if (!ntSuccess(status)) {
            // A store with nothing to flush answers that it has no such request.
            const bool noFlush = m_reply == Reply::Flushed && status == STATUS_INVALID_DEVICE_REQUEST;
            fuse_reply_err(m_fuseRequest, noFlush ? 0 : errnoForStatus(status));
            return;
        }
        const auto transferred = static_cast<std::size_t>(m_request.information());
        switch (m_reply) {
        case Reply::Data:
            fuse_reply_buf(m_fuseRequest, reinterpret_cast<const char*>(m_data), transferred);
            break;
        case Reply::Written:
            fuse_reply_write(m_fuseRequest, transferred);
            break;
        case Reply::Flushed:
            fuse_reply_err(m_fuseRequest, 0);
            break;
        }
    }

    fuse_req_t m_fuseRequest;
    kernel::Request m_request;
    Reply m_reply;
    const std::uint8_t* m_data;
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_finished = false; // guarded by m_lock
    bool m_replied = false;  // guarded by m_lock
};

// Clips a transfer to the volume's end, as reads and writes of a block device are.
bool clip(std::uint64_t volumeSize, off_t offset, std::size_t& size) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= volumeSize) {
        size = 0;
        return false;
    }
    size = static_cast<std::size_t>(
        std::min<std::uint64_t>(size, volumeSize - static_cast<std::uint64_t>(offset)));
    return true;
}

void onRead(fuse_req_t fuseRequest, fuse_ino_t inode, size_t size, off_t offset, fuse_file_info*) {
    std::uint32_t slot = 0;
    if (!slotOf(inode, slot)) {
        fuse_reply_err(fuseRequest, EISDIR);
        return;
    }
    std::uint64_t volumeSize = self(fuseRequest).endpoint().volumeSize(slot);
    if (volumeSize == 0) {
        fuse_reply_err(fuseRequest, ENOMEDIUM);
        return;
    }
    if (!clip(volumeSize, offset, size) || size == 0) {
        fuse_reply_buf(fuseRequest, nullptr, 0);
        return;
    }
    std::uint8_t* buffer = threadReadBuffer(size);
    if (buffer == nullptr) {
        fuse_reply_err(fuseRequest, ENOMEM);
        return;
    }
    Transfer transfer(fuseRequest, kernel::MajorFunction::Read, Transfer::Reply::Data, buffer);
    transfer.request().setTransfer(static_cast<std::uint64_t>(offset), buffer,
                                   static_cast<std::uint32_t>(size));
    transfer.run(slot);
}

void onWrite(fuse_req_t fuseRequest, fuse_ino_t inode, const char* data, size_t size, off_t offset,
             fuse_file_info*) {
    std::uint32_t slot = 0;
    if (!slotOf(inode, slot)) {
        fuse_reply_err(fuseRequest, EISDIR);
        return;
    }
    std::uint64_t volumeSize = self(fuseRequest).endpoint().volumeSize(slot);
    if (volumeSize == 0) {
        fuse_reply_err(fuseRequest, ENOMEDIUM);
        return;
    }
    if (!clip(volumeSize, offset, size)) {
        fuse_reply_err(fuseRequest, ENOSPC);
        return;
    }
    // The driver never changes the caller's buffer on a write (it encrypts into its own).
    Transfer transfer(fuseRequest, kernel::MajorFunction::Write, Transfer::Reply::Written, nullptr);
    transfer.request().setTransfer(static_cast<std::uint64_t>(offset), const_cast<char*>(data),
                                   static_cast<std::uint32_t>(size));
    transfer.run(slot);
}

void onFlush(fuse_req_t request, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(request, 0);
}

void onFsync(fuse_req_t request, fuse_ino_t inode, int, fuse_file_info*) {
    std::uint32_t slot = 0;
    if (!slotOf(inode, slot)) {
        fuse_reply_err(request, 0);
        return;
    }
    Transfer flush(request, kernel::MajorFunction::FlushBuffers, Transfer::Reply::Flushed, nullptr);
    flush.run(slot);
}

// A callback behind the daemon's catch-all. Each callback answers as its last step, so one
// that throws has not answered: the request gets EIO, and the thread goes on serving. (The
// caller is the loop device's kernel thread as a rule, so no pid is logged.)
template <auto callback, typename... Args> void guarded(fuse_req_t request, Args... args) noexcept {
    if (!runGuarded("a volume file request", [&] { callback(request, args...); })) {
        fuse_req_interrupt_func(request, nullptr, nullptr); // its argument may be gone
        fuse_reply_err(request, EIO);
    }
}

const fuse_lowlevel_ops kOperations = [] {
    fuse_lowlevel_ops ops{};
    ops.init = onInit;
    ops.lookup = guarded<onLookup>;
    ops.getattr = guarded<onGetattr>;
    ops.setattr = guarded<onSetattr>;
    ops.readdir = guarded<onReaddir>;
    ops.open = guarded<onOpen>;
    ops.release = guarded<onRelease>;
    ops.read = guarded<onRead>;
    ops.write = guarded<onWrite>;
    ops.flush = guarded<onFlush>;
    ops.fsync = guarded<onFsync>;
    return ops;
}();

} // namespace

VolumeFileSystem::~VolumeFileSystem() {
    stop();
}

std::error_code VolumeFileSystem::start(const std::string& mountPoint) {
    // default_permissions: the kernel checks the files' mode (0600 root) itself. No
    // allow_other: only root, who mounts, may use the file system at all.
    const char* arguments[] = {"VaultexKrnl", "-o",
                               "fsname=vaultex,subtype=vaultex,default_permissions,max_read=1048576"};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(arguments));
    m_session = fuse_session_new(&args, &kOperations, sizeof kOperations, this);
    fuse_opt_free_args(&args); // the session keeps what it needs; libfuse may have copied the list
    if (m_session == nullptr) {
        return std::make_error_code(std::errc::io_error);
    }
    if (fuse_session_mount(m_session, mountPoint.c_str()) != 0) {
        fuse_session_destroy(m_session);
        m_session = nullptr;
        return std::make_error_code(std::errc::io_error);
    }
    m_mountPoint = mountPoint;
    m_loopDone = false;
    m_loop = std::thread([this] {
        fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(config, kMaxThreads);
        fuse_session_loop_mt(m_session, config);
        fuse_loop_cfg_destroy(config);
        m_loopDone = true;
    });
    // The first request from outside waits for the handshake; once it returns, the kernel has
    // taken the connection's settings. (struct stat comes with libfuse's header.)
    struct stat root {};
    if (::stat(mountPoint.c_str(), &root) != 0) {
        auto error = std::error_code(errno, std::generic_category());
        stop();
        return error;
    }
    if (auto error = platform::findFuseConnection(mountPoint, m_connection)) {
        stop();
        return error;
    }
    return {};
}

void VolumeFileSystem::stop() {
    if (m_session == nullptr) {
        return;
    }
    fuse_session_exit(m_session);
    fuse_session_unmount(m_session);
    // Unmounted and unused, the connection ends and the loop returns. Held open by a loop
    // device it lives on, detached; nothing can be served any more, so abort it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!m_loopDone && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!m_loopDone) {
        kernel::debugPrint("VaultexKrnl: volume files still in use at unload; aborting FUSE connection %u\n",
                           m_connection);
        if (auto error = platform::abortFuseConnection(m_connection)) {
            kernel::debugPrint("VaultexKrnl: abort failed: %s\n", error.message().c_str());
        }
    }
    if (m_loop.joinable()) {
        m_loop.join();
    }
    fuse_session_destroy(m_session);
    m_session = nullptr;
}

} // namespace vx::daemon
