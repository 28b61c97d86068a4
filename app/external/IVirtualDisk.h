#pragma once

#include <cstdint>
#include <string>

namespace vx::engine {

// Disk kinds reported by IVirtualDisk::getKind.
inline constexpr int kDiskKindRam = 0;
inline constexpr int kDiskKindFile = 1;

// One mounted Vaultex disk as the engine last saw it. The object belongs to the engine and
// stays valid only during the call that handed it out (an IDiskVisitor::onDisk call, or until
// the next engine call after getDisk).
class IVirtualDisk {
public:
    virtual ~IVirtualDisk() = default;

    // Size of the data area in bytes.
    [[nodiscard]] virtual std::uint64_t getSize() const = 0;
    // "E:" form.
    [[nodiscard]] virtual std::string getName() const = 0;
    // kDiskKindRam or kDiskKindFile.
    [[nodiscard]] virtual int getKind() const = 0;
    // The CipherId of the disk (0 when it stores plaintext).
    [[nodiscard]] virtual std::uint32_t getAlgorithm() const = 0;
    [[nodiscard]] virtual bool isReadOnly() const = 0;
    // Reads the disk's state from the driver again; called before a view shows it.
    virtual void refresh() = 0;
    // Empty for a RAM disk.
    [[nodiscard]] virtual std::string getContainerPath() const = 0;
    // False once the container's medium is gone (the driver has seen it vanish).
    [[nodiscard]] virtual bool isMediaPresent() const = 0;

    // Where the disk's file system is mounted (the letter's mount point); empty when none is.
    [[nodiscard]] virtual std::string getMountPoint() const = 0;
    // The mounted file system by its usual name ("NTFS", "FAT32", "FAT", "ext4"); empty when
    // none is mounted.
    [[nodiscard]] virtual std::string getFileSystem() const { return {}; }
    // Bytes read from and written to the disk since it was mounted.
    [[nodiscard]] virtual std::uint64_t getBytesRead() const = 0;
    [[nodiscard]] virtual std::uint64_t getBytesWritten() const = 0;
};

} // namespace vx::engine
