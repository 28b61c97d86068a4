#pragma once

#include "app/external/IDriveControl.h"
#include "libs/MountEngine/DriverConnection.h"
#include "libs/MountEngine/VirtualDisk.h"

#include <memory>
#include <mutex>
#include <optional>

namespace vx::engine {

// The container engine: volumes through the driver daemon's control device, letters,
// formats, shares and dismounts through the helper service, and the engine's own crypto.
// One object per process (getToralDriveControl); its operations may be called from several
// threads and run one at a time.
class DriveControl final : public IDriveControl {
public:
    DriveControl() = default;

    bool mountDisk(char letter, std::uint64_t dataSize, std::uint32_t cipherId, std::string_view password,
                   std::span<const std::uint8_t, kKeyMaterialSize> key, bool isFile, std::uint64_t dataOffset,
                   bool readOnly, const std::string& containerPath) override;
    bool formatDisk(char letter, const std::string& fileSystem, const std::string& label,
                    IFormatProgress* progress) override;
    char getLastMountedLetter() const override;
    bool unmountDisk(char letter, bool forcibly) override;
    bool unmountAll(bool forcibly) override;
    bool isDriverVersionValid() override;
    bool isDriverRunning() override;
    bool isServiceRunning() override;
    bool getDriverVersion(std::uint16_t& major, std::uint16_t& minor) override;
    bool enumDisks(IDiskVisitor& visitor) override;
    IVirtualDisk* getDisk(char letter) override;
    bool shareDisk(char letter, const std::string& shareName, const std::string& description,
                   bool readOnly) override;
    bool unshareDisk(const std::string& shareName) override;
    bool isLetterInUse(char letter) override;
    bool protectFile(const std::string& path) override;
    bool releaseProtectedFiles() override;
    char getFirstFreeLetter() override;
    std::string getInstanceName() const override;

    std::uint32_t checksum(const std::uint8_t* data, std::size_t length) const override;
    void hashPassword(const char* text, std::size_t length, std::uint8_t digest[32]) const override;
    bool encryptBuffer(std::uint8_t* dst, const std::uint8_t* src, std::size_t length,
                       std::string_view password) const override;
    bool decryptBuffer(std::uint8_t* dst, const std::uint8_t* src, std::size_t length,
                       std::string_view password) const override;
    std::unique_ptr<IPasswordKey> preparePassword(std::string_view password,
                                                  KeyPurpose purpose) const override;

    bool beginReencryption(std::uint32_t oldCipherId, std::uint32_t newCipherId, std::string_view oldPassword,
                           std::string_view newPassword,
                           std::span<const std::uint8_t, kKeyMaterialSize> keyIn,
                           std::span<const std::uint8_t, kKeyMaterialSize> keyOut) override;
    bool reencryptBuffer(std::uint8_t* buffer, std::size_t length, std::uint64_t offset) override;
    void setRawMountAllowed(bool allowed) override;
    void endReencryption() override;

private:
    using KeyTransform = bool (IPasswordKey::*)(std::uint8_t*, std::size_t) const;
    // Copies src to dst and runs the header-slot key of `password` over it.
    bool transformBuffer(std::uint8_t* dst, const std::uint8_t* src, std::size_t length,
                         std::string_view password, KeyTransform transform) const;
    bool unmountLocked(char letter, bool forcibly);
    // Undoes a driver mount whose letter could not be given.
    void rollBackMount(std::uint32_t slot, char letter);

    mutable std::recursive_mutex m_mutex;
    char m_lastMounted = 0;
    bool m_rawAllowed = false;
    std::optional<VirtualDisk> m_disk;
    // Held from beginReencryption to endReencryption: the re-encryption keys are the driver's
    // one shared state, and no other client may replace them in between.
    std::unique_ptr<DriverConnection> m_recrypt;
};

} // namespace vx::engine
