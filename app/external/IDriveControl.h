#pragma once

#include "app/external/IDiskVisitor.h"
#include "app/external/IFormatProgress.h"
#include "app/external/IPasswordKey.h"
#include "app/external/IVirtualDisk.h"
#include "common/CipherId.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vx::engine {

// The container engine: mounts and unmounts Vaultex disks through the driver daemon and the
// helper service, and owns the checksum, digest and password cipher that protect every
// header slot, header backup and text message. Obtain the one process-wide object with
// getToralDriveControl() (app/external/MountEngine.h); it is never freed.
//
// Operations that can fail return false and leave the reason in getLastError(). A letter is
// one upper-case character 'A'..'Z'. Passwords are byte strings without NUL, at most 254
// bytes (the driver's pass phrase field).
class IDriveControl {
public:
    virtual ~IDriveControl() = default;

    // Mounts a container's data area (isFile, with its path and data offset) or a RAM disk
    // (not isFile: offset 0, empty path, never read-only) at `letter`, and gives the disk its
    // letter's mount point.
    [[nodiscard]] virtual bool mountDisk(char letter, std::uint64_t dataSize, std::uint32_t cipherId,
                                         std::string_view password,
                                         std::span<const std::uint8_t, kKeyMaterialSize> key, bool isFile,
                                         std::uint64_t dataOffset, bool readOnly,
                                         const std::string& containerPath) = 0;
    // Makes a file system on the mounted disk and mounts it at the letter's mount point.
    // `progress` may be null.
    [[nodiscard]] virtual bool formatDisk(char letter, const std::string& fileSystem,
                                          const std::string& label, IFormatProgress* progress) = 0;
    // Whether later mounts of container files may leave the disk without a mounted file
    // system: a new container that is yet to be formatted, or a disk the user asked for raw
    // to format it. Otherwise a disk whose file system cannot be mounted (none, damaged, or
    // no driver here) is unmounted again and the mount fails with
    // kErrorFileSystemNotMounted, whose text names the file system and what to install.
    // RAM disks are always mounted raw: they are formatted next.
    virtual void setRawMountAllowed(bool allowed) { (void)allowed; }
    // The letter of the disk this process mounted last; 0 before the first mount.
    [[nodiscard]] virtual char getLastMountedLetter() const = 0;
    // False (error kErrorDiskBusy) when files are open on the disk and not `forcibly`.
    [[nodiscard]] virtual bool unmountDisk(char letter, bool forcibly) = 0;
    // Unmounts every Vaultex disk; false when at least one stayed mounted.
    [[nodiscard]] virtual bool unmountAll(bool forcibly) = 0;
    [[nodiscard]] virtual bool isDriverVersionValid() = 0;
    [[nodiscard]] virtual bool isDriverRunning() = 0;
    // Whether the helper service is there to take requests.
    [[nodiscard]] virtual bool isServiceRunning() = 0;
    [[nodiscard]] virtual bool getDriverVersion(std::uint16_t& major, std::uint16_t& minor) = 0;
    // Calls visitor.onDisk once per mounted disk, in the driver's slot order.
    [[nodiscard]] virtual bool enumDisks(IDiskVisitor& visitor) = 0;
    // The disk at `letter`, or null; owned by the engine, valid until the next engine call.
    [[nodiscard]] virtual IVirtualDisk* getDisk(char letter) = 0;
    // Shares the disk's mount point on the network under `shareName`.
    [[nodiscard]] virtual bool shareDisk(char letter, const std::string& shareName,
                                         const std::string& description, bool readOnly) = 0;
    // Removes a share made by shareDisk.
    [[nodiscard]] virtual bool unshareDisk(const std::string& shareName) = 0;
    // Whether a letter is taken: its mount point or letter link exists, or a Vaultex volume has
    // it (the Linux form of a letter in the logical-drive mask).
    [[nodiscard]] virtual bool isLetterInUse(char letter) = 0;
    // The first letter from A to Z that is not in use; 0 when all are.
    [[nodiscard]] virtual char getFirstFreeLetter() = 0;
    // Asks the helper service to hold a container file (a regular file the user owns, on a
    // local fixed disk) so that it cannot be deleted or renamed while this process runs.
    // Released by releaseProtectedFiles() or when the process ends.
    [[nodiscard]] virtual bool protectFile(const std::string& path) {
        (void)path;
        return false;
    }
    // Releases every file held for this process.
    virtual bool releaseProtectedFiles() { return false; }
    // Text for the desktop program's single-instance lock name.
    [[nodiscard]] virtual std::string getInstanceName() const = 0;

    // CRC-32 (ISO-HDLC, as zlib and gzip compute it).
    [[nodiscard]] virtual std::uint32_t checksum(const std::uint8_t* data, std::size_t length) const = 0;
    // SHA-256 of the password's bytes.
    virtual void hashPassword(const char* text, std::size_t length, std::uint8_t digest[32]) const = 0;
    // The password cipher (see IPasswordKey) with the header-slot purpose; dst and src may be
    // the same buffer. Each call stretches the password anew: for several buffers under one
    // password use preparePassword.
    [[nodiscard]] virtual bool encryptBuffer(std::uint8_t* dst, const std::uint8_t* src, std::size_t length,
                                             std::string_view password) const = 0;
    [[nodiscard]] virtual bool decryptBuffer(std::uint8_t* dst, const std::uint8_t* src, std::size_t length,
                                             std::string_view password) const = 0;
    [[nodiscard]] virtual std::unique_ptr<IPasswordKey> preparePassword(std::string_view password,
                                                                        KeyPurpose purpose) const = 0;

    // Re-encryption of a container's data area from one cipher and key to another, in chunks
    // of its stored form: begin, any number of reencryptBuffer calls, end.
    [[nodiscard]] virtual bool beginReencryption(std::uint32_t oldCipherId, std::uint32_t newCipherId,
                                                 std::string_view oldPassword, std::string_view newPassword,
                                                 std::span<const std::uint8_t, kKeyMaterialSize> keyIn,
                                                 std::span<const std::uint8_t, kKeyMaterialSize> keyOut) = 0;
    [[nodiscard]] virtual bool reencryptBuffer(std::uint8_t* buffer, std::size_t length,
                                               std::uint64_t offset) = 0;
    virtual void endReencryption() = 0;
};

} // namespace vx::engine
