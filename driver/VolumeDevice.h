#pragma once

#include "common/crypto/BlockCipher.h"
#include "driver/BackingStore.h"
#include "driver/BoundedName.h"
#include "driver/CipherPool.h"
#include "driver/DeviceObjectBase.h"
#include "driver/RequestQueue.h"
#include "driver/ScratchBuffer.h"
#include "driver/WriterFirstLock.h"
#include "platform/kernel/Dispatcher.h"
#include "platform/kernel/SystemThread.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx::driver {

// What the control device reports about a volume (taken under the volume's lock).
struct VolumeState {
    bool mounted = false;
    std::int32_t slot = -1;
    bool readOnly = false;
    bool mediaLost = false;
    std::uint32_t kind = 0;
    std::uint64_t dataSize = 0;
    std::uint32_t cipherId = 0;
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;
    BoundedName mountManagerLink;
    std::string path;
    std::uint8_t driveLetter = 0;
    std::uint32_t ownerUid = 0xFFFFFFFF;
    std::uint32_t ownerGid = 0xFFFFFFFF;
};

// One of the sixteen volume slots: a disk that serves reads and writes from its backing
// store while mounted, several at once when they do not overlap (RequestQueue): on the
// thread that brings a request when it can be served at once, otherwise on one of the
// volume's workers.
//
// Locks, in the order they are taken:
//   the control device's lock (mount, unmount, allocate, query: one control request at a time)
//   -> m_transferLock (this volume's state, store, cipher, lanes and pool: every transfer
//      holds it shared for its whole length, mount, unmount and disk requests exclusively, so
//      unmount waits for every transfer in progress and never frees the store or the cipher
//      under one)
//   -> m_poolLock (the one transfer that cuts itself into pieces for the cipher pool; only
//      tried, never waited for)
//   -> the queue's spin lock (list and lane changes only; nothing is called under it).
// The dispatching threads read only the atomic fields below; a request that passed their
// checks just before an unmount is failed when it is served, by a comparison of the mount
// generation it was sent under with the current one.
class VolumeDevice : public DeviceObjectBase {
public:
    static constexpr int kWorkerPriority = 16;

    VolumeDevice(kernel::Device& device, std::string_view deviceName, std::string_view linkName);
    ~VolumeDevice() override;

    NtStatus DeviceControl(Request& request) override;
    NtStatus ReadWrite(Request& request) override;
    // Makes the writes completed so far durable in the backing store (fsync of the volume file).
    NtStatus FlushBuffers(Request& request) override;

    // Load: prepares the queue, the device's properties and the unique id, and starts the workers.
    [[nodiscard]] NtStatus start(std::int32_t slot);
    // How many threads cipher one transfer of an encrypted volume, the serving thread
    // included (1: that thread alone). Set before start; the pool is made at each mount.
    void setCipherThreads(unsigned threads) { m_cipherThreads = std::max(threads, 1u); }
    // How many requests of this volume may be served at once, and so how many workers and
    // lanes it has (1 to RequestQueue::kMaxLanes). Set before start.
    void setVolumeThreads(unsigned threads) {
        m_volumeThreads = std::clamp(threads, 1u, RequestQueue::kMaxLanes);
    }

    // ---- used by the control device (under its lock)
    void assignDriveLetter(std::uint8_t letter);
    // Takes the store and the cipher; false (and nothing taken) when a store is attached.
    // `owner` is the user who asked for the mount (none: the system, recorded as root).
    [[nodiscard]] bool attach(std::unique_ptr<BackingStore>& store,
                              std::unique_ptr<crypto::BlockCipher>& cipher, bool readOnly, bool removable,
                              const kernel::Credentials* owner);
    void unmount();
    [[nodiscard]] bool hasBackingStore() const { return m_mounted.load(std::memory_order_acquire); }
    [[nodiscard]] VolumeState state() const;

    // ---- read by tests and the daemon
    [[nodiscard]] std::int32_t slot() const { return m_slot; }
    [[nodiscard]] std::uint64_t volumeSize() const { return m_volumeSize.load(); }
    [[nodiscard]] std::uint64_t sectorCount() const { return m_sectorCount.load(); }
    [[nodiscard]] std::uint32_t sectorSize() const { return m_sectorSize.load(); }
    [[nodiscard]] bool mediaLost() const { return m_mediaLost.load(); }
    [[nodiscard]] bool readOnly() const { return m_readOnly.load(); }
    [[nodiscard]] std::uint8_t driveLetter() const;
    [[nodiscard]] std::string driveLetterLinkName() const;
    [[nodiscard]] std::string uniqueId() const;
    // The largest scratch buffer of the volume's lanes.
    [[nodiscard]] std::uint32_t scratchCapacity() const;
    // The threads of the mounted volume's cipher pool (0 while unmounted or without a cipher).
    [[nodiscard]] unsigned cipherPoolThreads() const;
    [[nodiscard]] RequestQueue& queue() { return m_queue; }

private:
    friend class VolumeWorker;
    NtStatus diskRequest(Request& request); // with m_transferLock held
    void markMediaLost();                   // with m_transferLock held (shared will do)
    // The cipher a transfer on `lane` uses: the volume's own on lane 0, a keyed copy on the
    // others (nullptr without a cipher, or on a lane this mount could not copy it for).
    [[nodiscard]] crypto::BlockCipher* laneCipher(unsigned lane) const {
        return lane == 0 ? m_cipher.get() : m_lanes[lane].cipher.get();
    }

    // What one request in progress uses besides the volume's state. Each lane is used by
    // one thread at a time (RequestQueue gives it out); its cipher changes only at mount
    // and unmount, with m_transferLock held exclusively.
    struct Lane {
        std::unique_ptr<crypto::BlockCipher> cipher; // none on lane 0, which uses m_cipher
        ScratchBuffer scratch;                       // kept until unload
    };

    std::atomic<std::uint64_t> m_volumeSize{0};
    std::atomic<std::uint32_t> m_sectorSize{512};
    std::atomic<std::uint64_t> m_sectorCount{0};
    std::int32_t m_slot = -1;
    std::atomic<bool> m_removable{false};
    std::atomic<bool> m_readOnly{false};
    std::atomic<bool> m_mediaLost{false};
    std::atomic<std::uint64_t> m_bytesRead{0};
    std::atomic<std::uint64_t> m_bytesWritten{0};

    mutable WriterFirstLock m_transferLock;
    BoundedName m_mountManagerLink;                        // guarded by m_transferLock; kept across mounts
    std::uint8_t m_driveLetter = 0;                        // guarded by m_transferLock
    BoundedName m_driveLetterLink;                         // guarded by m_transferLock
    BoundedName m_uniqueId;                                // set at start
    std::unique_ptr<BackingStore> m_store;                 // guarded by m_transferLock
    std::unique_ptr<crypto::BlockCipher> m_cipher;         // guarded by m_transferLock
    CipherPool m_pool;                                     // guarded by m_transferLock; runs while mounted
    std::mutex m_poolLock;                                 // held by the transfer that uses m_pool
    unsigned m_cipherThreads = 1;                          // set before start
    unsigned m_volumeThreads = 1;                          // set before start
    std::unique_ptr<Lane[]> m_lanes;                       // m_volumeThreads of them, made at start
    std::array<std::uint8_t, 32> m_partitionInformation{}; // guarded by m_transferLock
    std::uint32_t m_ownerUid = 0xFFFFFFFF;                 // guarded by m_transferLock
    std::uint32_t m_ownerGid = 0xFFFFFFFF;                 // guarded by m_transferLock

    // Read without a lock by the dispatching threads.
    std::atomic<bool> m_mounted{false};
    std::atomic<std::uint32_t> m_blockSize{0};  // the cipher's block; 0 without a cipher
    std::atomic<std::uint64_t> m_generation{0}; // changes at every mount and unmount

    RequestQueue m_queue;
    kernel::KEvent m_stopEvent{kernel::EventType::Notification, false};
    kernel::KEvent m_finishedEvent{kernel::EventType::Notification, false};
    std::vector<kernel::SystemThread> m_threads; // the workers
    std::atomic<unsigned> m_runningWorkers{0};   // the last to end sets m_finishedEvent
};

} // namespace vx::driver
