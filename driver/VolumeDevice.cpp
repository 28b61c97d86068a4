/*
 * Presents a mounted container as a disk: attach takes over a backing store and an optional cipher
 * and derives the geometry, and unmount closes and drops them again. ReadWrite checks a transfer
 * against that geometry, then serves it on the calling thread or leaves it to the workers that
 * start created. DeviceControl answers disk and mount queries from the recorded values.
 * m_transferLock is taken exclusively to change the mount and shared to read its state or flush,
 * while ReadWrite makes its checks without it and relies on m_mounted and m_generation to notice a
 * mount change.
 */
#include "driver/VolumeDevice.h"

#include "common/ByteOrder.h"
#include "common/ControlRecords.h"
#include "driver/VolumeWorker.h"
#include "platform/kernel/DebugPrint.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vx::driver {

namespace dc = vx::control;

namespace {

// "%s_%d": the device name and the slot number.
std::string uniqueIdText(const BoundedName& deviceName, std::int32_t slot) {
    return deviceName.text() + "_" + std::to_string(slot);
}

} // namespace

VolumeDevice::VolumeDevice(kernel::Device& device, std::string_view deviceName, std::string_view linkName)
    : DeviceObjectBase(device, deviceName, linkName) {}

VolumeDevice::~VolumeDevice() {
    // The workers run on this object and use its store, ciphers and lanes, so they are told to
    // stop and joined before unmount takes those away. Requests still queued after that have no
    // thread left to serve them and are cancelled.
    if (!m_threads.empty()) {
        m_stopEvent.set();
        (void)m_finishedEvent.wait();
        for (auto& thread : m_threads) {
            thread.join();
        }
    }
    unmount();
    m_queue.cancelAll();
    for (unsigned i = 0; m_lanes && i < m_volumeThreads; ++i) {
        m_lanes[i].scratch.free();
    }
    if (!linkName().empty() && !ntSuccess(kernel::deleteSymbolicLink(linkName().text()))) {
        kernel::debugPrint("Can not delete symbolic link %s\n", linkName().text().c_str());
    }
}

NtStatus VolumeDevice::start(std::int32_t slot) {
    m_slot = slot;
    m_queue.prepare();
    kernel::Device& dev = device();
    dev.setSerialNumber(0xFFFFFFFF);
    dev.clearFlags(kernel::kDoDeviceInitializing);
    dev.setAlignmentRequirement(1); // 2-byte alignment
    // The lanes exist before the first worker runs. Until this point m_lanes is null, which is why
    // the loops over the lanes elsewhere test it first.
    m_lanes = std::make_unique<Lane[]>(m_volumeThreads);
    m_queue.setLanes(m_volumeThreads);
    m_threads.reserve(m_volumeThreads);
    for (unsigned i = 0; i < m_volumeThreads; ++i) {
        kernel::SystemThread thread;
        // Counted before the thread starts, so that a worker which ends quickly cannot bring the
        // count to zero while later ones are still being created.
        ++m_runningWorkers;
        NtStatus status = thread.start([this] { VolumeWorker(*this).run(); });
        if (!ntSuccess(status)) {
            // Gives back the count of the worker that did not start. Workers started earlier stay
            // in m_threads and keep running until the destructor stops them.
            if (m_runningWorkers.fetch_sub(1) == 1) {
                m_finishedEvent.set();
            }
            return status;
        }
        m_threads.push_back(std::move(thread));
    }
    (void)m_uniqueId.setText(uniqueIdText(deviceName(), slot));
    return STATUS_SUCCESS;
}

void VolumeDevice::assignDriveLetter(std::uint8_t letter) {
    std::unique_lock lock(m_transferLock);
    m_driveLetter = letter;
    std::string link = "\\DosDevices\\";
    if (letter != 0) {
        // The link gets the upper-case letter, so 'e' gives \DosDevices\E:, while m_driveLetter
        // keeps the letter as it was passed.
        link.push_back(static_cast<char>(std::toupper(letter)));
    }
    link.push_back(':');
    (void)m_driveLetterLink.setText(link);
}

bool VolumeDevice::attach(std::unique_ptr<BackingStore>& store, std::unique_ptr<crypto::BlockCipher>& cipher,
                          bool readOnly, bool removable, const kernel::Credentials* owner) {
    std::unique_lock lock(m_transferLock);
    // Refused before anything is moved, so the caller still owns both the store and the cipher
    // when this returns false.
    if (m_store) {
        return false;
    }
    m_mediaLost = false;
    m_bytesRead = 0;
    m_bytesWritten = 0;
    m_readOnly = readOnly;
    m_removable = removable;
    m_store = std::move(store);
    m_cipher = std::move(cipher);
    std::uint32_t sectorSize = m_store->sectorSize();
    // A trailing part of a sector is cut off: 1,000,000 bytes in sectors of 512 give 1953 sectors
    // and a volume of 999,936 bytes. The store's sector size must not be 0, as it divides here and
    // again in ReadWrite.
    std::uint64_t sectorCount = m_store->dataSize() / sectorSize;
    std::uint64_t volumeSize = sectorCount * sectorSize;
    m_sectorSize = sectorSize;
    m_sectorCount = sectorCount;
    m_volumeSize = volumeSize;

    std::uint8_t* p = m_partitionInformation.data();
    // The record is built once per mount in its on-the-wire, little-endian form, so that the
    // partition and length queries can copy bytes straight out of it.
    m_partitionInformation.fill(0);
    storeLe64(p + dc::partition::kStartingOffsetAt, sectorSize);
    storeLe64(p + dc::partition::kLengthAt, volumeSize);
    storeLe32(p + dc::partition::kHiddenSectorsAt, 0);
    storeLe32(p + dc::partition::kNumberAt, 1);
    p[dc::partition::kTypeAt] = 0;
    p[dc::partition::kBootIndicatorAt] = 0;
    p[dc::partition::kRecognizedAt] = 1;
    p[dc::partition::kRewriteAt] = 0;

    kernel::Device& dev = device();
    if (removable) {
        dev.setCharacteristics(kernel::kFileRemovableMedia);
    } else {
        dev.clearCharacteristics(kernel::kFileRemovableMedia);
    }
    if (readOnly) {
        dev.setCharacteristics(kernel::kFileReadOnlyDevice);
    } else {
        dev.clearCharacteristics(kernel::kFileReadOnlyDevice);
    }
    m_ownerUid = owner != nullptr ? owner->uid : 0;
    m_ownerGid = owner != nullptr ? owner->gid : 0;
    // The configured number includes the thread that serves the request, so 4 cipher threads mean
    // a pool of 3, and 1 means no pool.
    if (m_cipher && m_cipherThreads > 1 && !m_pool.start(*m_cipher, m_cipherThreads - 1)) {
        // Not fatal: the worker ciphers alone, as it does with one thread configured.
        kernel::debugPrint("VaultexVolume%d: no cipher threads, the worker ciphers alone\n", m_slot);
    }
    // Each lane but the first ciphers with a copy of its own; a copy that cannot be had
    // leaves this mount with the lanes copied so far.
    unsigned lanes = 1;
    // Lane 0 needs no copy. With 4 volume threads and a clone that fails for lane 2, the loop ends
    // with 2 lanes; without a cipher nothing is cloned and all 4 count.
    while (m_lanes && lanes < m_volumeThreads &&
           (!m_cipher || (m_lanes[lanes].cipher = m_cipher->clone()) != nullptr)) {
        ++lanes;
    }
    if (lanes < m_volumeThreads) {
        kernel::debugPrint("VaultexVolume%d: %u of %u lanes\n", m_slot, lanes, m_volumeThreads);
    }
    m_queue.setLanes(lanes);
    std::size_t block = m_cipher ? std::max<std::size_t>(m_cipher->blockSize(), 1) : 0;
    // 0 stands for a volume without a cipher and turns off the block alignment check in ReadWrite.
    m_blockSize = static_cast<std::uint32_t>(block);
    ++m_generation;
    // Set last, with release order: a ReadWrite that reads true with its acquire load also sees
    // the sizes and the block size written above.
    m_mounted.store(true, std::memory_order_release);
    return true;
}

void VolumeDevice::unmount() {
    // Waits for the holders of the shared lock to leave, so the store is not closed under a flush
    // or a state query.
    std::unique_lock lock(m_transferLock);
    // Cleared before the store goes, so that new transfers are turned away at once. The new
    // generation marks requests accepted earlier as belonging to a mount that has ended, even if
    // another store is attached before a worker reaches them.
    m_mounted.store(false, std::memory_order_release);
    ++m_generation;
    if (m_store) {
        m_store->close();
        m_store.reset();
    }
    // The pool was started from m_cipher, so its threads end before the cipher is destroyed.
    m_pool.stop();
    for (unsigned i = 0; m_lanes && i < m_volumeThreads; ++i) {
        m_lanes[i].cipher.reset();
    }
    m_cipher.reset();
    m_blockSize = 0;
    m_driveLetter = 0;
    // Makes a file system mounted on the device check the volume again before it goes on using
    // what it has cached about it.
    if (device().fileSystemMounted()) {
        device().setFlags(kernel::kDoVerifyVolume);
    }
    m_mediaLost = false;
    m_ownerUid = 0xFFFFFFFF;
    m_ownerGid = 0xFFFFFFFF;
}

VolumeState VolumeDevice::state() const {
    std::shared_lock lock(m_transferLock);
    VolumeState state;
    state.mounted = m_store != nullptr;
    state.slot = m_slot;
    state.readOnly = m_readOnly;
    state.mediaLost = m_mediaLost;
    state.bytesRead = m_bytesRead;
    state.bytesWritten = m_bytesWritten;
    state.mountManagerLink = m_mountManagerLink;
    state.driveLetter = m_driveLetter;
    state.ownerUid = m_ownerUid;
    state.ownerGid = m_ownerGid;
    if (m_store) {
        state.kind = m_store->kind();
        state.dataSize = m_store->dataSize();
        state.path = m_store->path();
    }
    state.cipherId = m_cipher ? static_cast<std::uint32_t>(m_cipher->cipherId()) : 0u;
    return state;
}

std::uint8_t VolumeDevice::driveLetter() const {
    std::shared_lock lock(m_transferLock);
    return m_driveLetter;
}

std::string VolumeDevice::driveLetterLinkName() const {
    std::shared_lock lock(m_transferLock);
    return m_driveLetterLink.text();
}

std::string VolumeDevice::uniqueId() const {
    return m_uniqueId.text();
}

std::uint32_t VolumeDevice::scratchCapacity() const {
    // Exclusively: the lanes' buffers grow under the shared lock.
    std::unique_lock lock(m_transferLock);
    std::uint32_t largest = 0;
    for (unsigned i = 0; m_lanes && i < m_volumeThreads; ++i) {
        largest = std::max(largest, m_lanes[i].scratch.capacity());
    }
    return largest;
}

unsigned VolumeDevice::cipherPoolThreads() const {
    std::shared_lock lock(m_transferLock);
    return m_pool.threads();
}

void VolumeDevice::markMediaLost() {
    // The store stays open and state still reports the volume as mounted; the flag alone makes
    // ReadWrite and FlushBuffers answer STATUS_NO_MEDIA_IN_DEVICE until unmount.
    m_mediaLost = true;
    if (device().fileSystemMounted()) {
        device().setFlags(kernel::kDoVerifyVolume);
    }
    // The queue is emptied by the serving thread as soon as it has left the transfer lock, so
    // that no completion runs under it. The requests in progress on other lanes end as their
    // transfers end; those that start later find the media lost.
}

NtStatus VolumeDevice::ReadWrite(Request& request) {
    // The generation first: a mount change after this point fails the request in the worker.
    std::uint64_t generation = m_generation.load(std::memory_order_acquire);
    if (!m_mounted.load(std::memory_order_acquire) || m_mediaLost) {
        return completeRequest(request, STATUS_NO_MEDIA_IN_DEVICE);
    }
    request.setInformation(0);
    std::uint64_t offset = request.byteOffset();
    std::uint32_t length = request.length();
    std::uint64_t size = m_volumeSize;
    // Comparing the length with what is left after the offset avoids a sum that could wrap. For a
    // volume of 1,048,576 bytes, offset 1,048,064 leaves 512, so a length of 1024 is refused. The
    // first test must stay first, or size - offset could itself wrap.
    if (offset > size || length > size - offset || length % m_sectorSize != 0) {
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    if (length == 0) {
        return completeRequest(request, STATUS_SUCCESS);
    }
    bool isRead = request.majorFunction() == kernel::MajorFunction::Read;
    // A verify that came through DeviceControl ends here: its range has passed the checks above,
    // no data is transferred and the byte counters stay as they are.
    if (request.majorFunction() == kernel::MajorFunction::DeviceControl &&
        request.ioControlCode() == dc::IOCTL_DISK_VERIFY) {
        request.setInformation(length);
        return completeRequest(request, STATUS_SUCCESS);
    }
    if (isRead) {
        m_bytesRead += length;
    } else {
        if (m_readOnly) {
            return completeRequest(request, STATUS_MEDIA_WRITE_PROTECTED);
        }
        m_bytesWritten += length;
    }
    std::uint32_t block = m_blockSize;
    if (block != 0 && (length % block != 0 || offset % block != 0)) {
        kernel::debugPrint(isRead ? "READ FAULT: 0x%08X (0x%08X) (block size=%d\n"
                                  : "WRITE FAULT: 0x%08X (0x%08X) (block size=%d\n",
                           static_cast<std::uint32_t>(offset), length, static_cast<int>(block));
        return completeRequest(request, STATUS_INVALID_PARAMETER);
    }
    // Stored before admit, because a worker may take the request as soon as it is queued. Slot 0
    // of driverContext is left to the queue, which keeps its own pointer there.
    request.driverContext[1] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(generation));
    // Nothing queued, nothing in progress over its range and a lane free: served here and
    // now, which spares a worker's wake-up and the hand-off. Otherwise queued.
    const int lane = m_queue.admit(request);
    // The request now belongs to the queue and may already be completed by another thread, so it
    // must not be touched after this.
    if (lane < 0) {
        return STATUS_PENDING;
    }
    return VolumeWorker(*this).serve(request, static_cast<unsigned>(lane));
}

NtStatus VolumeDevice::FlushBuffers(Request& request) {
    // Held so that unmount cannot close the store under the flush; shared, as transfers in
    // progress may go on beside it. Writes are completed only once they are stored, so every
    // write acknowledged before this request is already in the store.
    std::shared_lock lock(m_transferLock);
    request.setInformation(0);
    if (!m_store || m_mediaLost.load()) {
        return completeRequest(request, STATUS_NO_MEDIA_IN_DEVICE);
    }
    return completeRequest(request, m_store->flush() ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
}

NtStatus VolumeDevice::DeviceControl(Request& request) {
    // Exclusive even for plain queries, since some of the codes handled in diskRequest change the
    // partition record or the stored link name.
    std::unique_lock lock(m_transferLock);
    request.setInformation(0);
    if (!m_store) {
        return completeRequest(request, STATUS_NO_MEDIA_IN_DEVICE);
    }
    if (request.ioControlCode() == dc::IOCTL_DISK_VERIFY) {
        if (m_readOnly) {
            return completeRequest(request, STATUS_MEDIA_WRITE_PROTECTED);
        }
        if (request.inputLength() < dc::verify::kMinimumSize) {
            return completeRequest(request, STATUS_INVALID_PARAMETER);
        }
        const std::uint8_t* in = request.inputBuffer();
        // ReadWrite takes its range from the request, so the one in the input is copied there
        // first. It runs without the transfer lock, which is therefore released before the call.
        request.setByteOffset(loadLe64(in + dc::verify::kStartingOffsetAt));
        request.setLength(loadLe32(in + dc::verify::kLengthAt));
        lock.unlock();
        return ReadWrite(request);
    }
    return diskRequest(request);
}

// Runs under the exclusive lock that DeviceControl took, with a store attached and the information
// already 0. A case that returns data must therefore set the information itself, and an error that
// returns none can leave it.
NtStatus VolumeDevice::diskRequest(Request& request) {
    std::uint8_t* out = request.outputBuffer();
    std::uint32_t outputLength = request.outputLength();
    const std::uint8_t* in = request.inputBuffer();
    std::uint32_t inputLength = request.inputLength();
    const std::uint8_t* partition = m_partitionInformation.data();

    // MOUNTDEV_UNIQUE_ID and MOUNTDEV_NAME: a 16-bit length and the UTF-16 bytes.
    auto answerName = [&](const BoundedName& name) {
        if (outputLength < 4) {
            return completeRequest(request, STATUS_INVALID_PARAMETER);
        }
        std::uint16_t n = name.lengthBytes();
        // A name of 20 UTF-16 characters has n = 40 and needs 42 bytes with its length field. A
        // shorter buffer gets no part of the name, just a length value and STATUS_BUFFER_OVERFLOW,
        // so that the caller can come back with a larger one.
        if (outputLength < n + 2u) {
            storeLe16(out + dc::mountdev::kLengthAt, static_cast<std::uint16_t>(n + 4));
            request.setInformation(4);
            return completeRequest(request, STATUS_BUFFER_OVERFLOW);
        }
        storeLe16(out + dc::mountdev::kLengthAt, n);
        name.copyBytes(out + dc::mountdev::kDataAt);
        request.setInformation(n + 2u);
        return completeRequest(request, STATUS_SUCCESS);
    };
    auto checkVerify = [&] {
        // The count is optional: a caller with less than 4 bytes of output still gets success,
        // with information 0.
        if (outputLength >= 4) {
            storeLe32(out, 0); // media change count
            request.setInformation(4);
        }
        return completeRequest(request, STATUS_SUCCESS);
    };

    switch (request.ioControlCode()) {
    case dc::IOCTL_DISK_GET_DRIVE_GEOMETRY:
    case dc::IOCTL_DISK_GET_MEDIA_TYPES: {
        if (outputLength < dc::geometry::kSize) {
            return completeRequest(request, STATUS_INVALID_PARAMETER);
        }
        std::memset(out, 0, dc::geometry::kSize);
        // With one track per cylinder and one sector per track, the cylinder count equals the
        // sector count, so the product of the fields is exactly the volume size: 1953 x 1 x 1 x
        // 512 = 999,936.
        storeLe64(out + dc::geometry::kCylindersAt, m_sectorCount);
        storeLe32(out + dc::geometry::kMediaTypeAt,
                  m_removable ? dc::geometry::kRemovableMedia : dc::geometry::kFixedMedia);
        storeLe32(out + dc::geometry::kTracksPerCylinderAt, 1);
        storeLe32(out + dc::geometry::kSectorsPerTrackAt, 1);
        storeLe32(out + dc::geometry::kBytesPerSectorAt, m_sectorSize);
        request.setInformation(dc::geometry::kSize);
        return completeRequest(request, STATUS_SUCCESS);
    }
    case dc::IOCTL_DISK_IS_WRITABLE:
        return completeRequest(request, m_readOnly ? STATUS_MEDIA_WRITE_PROTECTED : STATUS_SUCCESS);
    case dc::IOCTL_DISK_GET_PARTITION_INFO_EX: {
        if (outputLength < dc::partitionEx::kSize) {
            return completeRequest(request, STATUS_INVALID_PARAMETER);
        }
        std::memset(out, 0, dc::partitionEx::kSize);
        // Style 0 is the MBR layout, which decides how the fields after the common part are read.
        storeLe32(out + dc::partitionEx::kStyleAt, 0);
        // Offset, length and hidden sectors come from the record attach built and are already
        // little-endian, so they are copied as bytes and agree with IOCTL_DISK_GET_PARTITION_INFO.
        std::memcpy(out + dc::partitionEx::kStartingOffsetAt, partition + dc::partition::kStartingOffsetAt,
                    8);
        std::memcpy(out + dc::partitionEx::kLengthAt, partition + dc::partition::kLengthAt, 8);
        storeLe32(out + dc::partitionEx::kNumberAt, 0);
        out[dc::partitionEx::kRewriteAt] = 0;
        out[dc::partitionEx::kMbrTypeAt] = 0;
        out[dc::partitionEx::kMbrBootIndicatorAt] = 0;
        out[dc::partitionEx::kMbrRecognizedAt] = 0;
        std::memcpy(out + dc::partitionEx::kMbrHiddenSectorsAt, partition + dc::partition::kHiddenSectorsAt,
                    4);
        request.setInformation(dc::partitionEx::kSize);
        return completeRequest(request, STATUS_SUCCESS);
    }
    case dc::IOCTL_DISK_GET_PARTITION_INFO:
        if (outputLength < dc::partition::kSize) {
            return completeRequest(request, STATUS_INVALID_PARAMETER);
        }
        std::memcpy(out, partition, dc::partition::kSize);
        request.setInformation(dc::partition::kSize);
        return completeRequest(request, STATUS_SUCCESS);
    case dc::IOCTL_DISK_GET_LENGTH_INFO:
        if (outputLength != 8) {
            return completeRequest(request, STATUS_BUFFER_TOO_SMALL);
        }
        std::memcpy(out, partition + dc::partition::kLengthAt, 8);
        request.setInformation(8);
        return completeRequest(request, STATUS_SUCCESS);
    case dc::IOCTL_DISK_CHECK_VERIFY:
    case dc::IOCTL_STORAGE_CHECK_VERIFY:
    case dc::IOCTL_STORAGE_CHECK_VERIFY2:
        return checkVerify();
    case dc::IOCTL_DISK_SET_PARTITION_INFO:
        if (inputLength < 1) {
            return completeRequest(request, STATUS_INVALID_PARAMETER);
        }
        // Changes just the record in memory, which later partition queries copy; nothing is
        // written to the store, and the next attach sets the type back to 0.
        m_partitionInformation[dc::partition::kTypeAt] = in[0];
        return completeRequest(request, STATUS_SUCCESS);
    case dc::IOCTL_MOUNTDEV_QUERY_UNIQUE_ID:
        return answerName(m_uniqueId);
    case dc::IOCTL_MOUNTDEV_QUERY_DEVICE_NAME:
        return answerName(deviceName());
    case dc::IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME: {
        // The link is empty until assignDriveLetter has been called, and there is nothing to
        // suggest before that.
        if (m_driveLetterLink.empty()) {
            return completeRequest(request, STATUS_INVALID_DEVICE_REQUEST);
        }
        if (outputLength < dc::mountdev::kSuggestedHeaderSize) {
            return completeRequest(request, STATUS_INVALID_PARAMETER);
        }
        std::uint16_t n = m_driveLetterLink.lengthBytes();
        out[dc::mountdev::kSuggestedUseOnlyAt] = 0;
        // For \DosDevices\E: the name is 14 characters, so n = 28 and 32 bytes are needed. A
        // buffer that holds just the header gets that total in the length field, which tells the
        // caller what to allocate.
        if (outputLength < n + 4u) {
            storeLe16(out + dc::mountdev::kSuggestedLengthAt, static_cast<std::uint16_t>(n + 4));
            request.setInformation(dc::mountdev::kSuggestedHeaderSize);
            return completeRequest(request, STATUS_BUFFER_OVERFLOW);
        }
        storeLe16(out + dc::mountdev::kSuggestedLengthAt, n);
        m_driveLetterLink.copyBytes(out + dc::mountdev::kSuggestedNameAt);
        request.setInformation(n + 4u);
        return completeRequest(request, STATUS_SUCCESS);
    }
    case dc::IOCTL_MOUNTDEV_LINK_CREATED: {
        if (inputLength < 4) {
            return completeRequest(request, STATUS_INVALID_PARAMETER);
        }
        // The name's bytes must lie in the input.
        std::size_t n = loadLe16(in + dc::mountdev::kLengthAt);
        // The length check above keeps this subtraction from wrapping. An input of 12 bytes has 10
        // after the 16-bit length, so a claimed length of 11 is refused rather than read past the
        // end.
        if (n > inputLength - dc::mountdev::kDataAt) {
            return completeRequest(request, STATUS_INVALID_PARAMETER);
        }
        // The first link reported is kept and later ones are acknowledged without replacing it;
        // state returns it as mountManagerLink.
        if (m_mountManagerLink.empty()) {
            (void)m_mountManagerLink.setBytes(in + dc::mountdev::kDataAt, n);
        }
        return completeRequest(request, STATUS_SUCCESS);
    }
    default:
        return completeRequest(request, STATUS_INVALID_DEVICE_REQUEST);
    }
}

} // namespace vx::driver
