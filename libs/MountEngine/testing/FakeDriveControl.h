#pragma once

#include "app/container/PasswordKey.h"
#include "app/external/IDriveControl.h"
#include "app/external/IFormatProgress.h"
#include "app/external/MountEngine.h"
#include "common/SecureBuffer.h"
#include "common/crypto/BlockCipher.h"
#include "common/crypto/Sha256.h"
#include "common/crypto/VolumeCrypto.h"
#include "libs/MountEngine/MountRequestCheck.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vx::engine::testing {

// An engine for tests of code that uses IDriveControl: the real checksum, digest and password
// cipher (with a cheap stretching cost, so that tests do not spend a third of a second per
// password), a driver that records mounts instead of making them, and re-encryption done
// in-process with the driver's own transform. Its mounts, disks, unmounts and errors answer as
// the real engine's do: the contract suite (DriveControlContract.h) runs the same calls on both.
class FakeDriveControl : public IDriveControl {
public:
    static constexpr std::uint32_t kTestIterations = 1000;

    struct Mount {
        char letter;
        std::uint64_t dataSize;
        std::uint32_t cipherId;
        std::string password;
        std::vector<std::uint8_t> key;
        bool isFile;
        std::uint64_t dataOffset;
        bool readOnly;
        std::string path;
        std::uint32_t slot;
        bool fileSystem; // a file system is mounted at the letter's mount point
    };

    // A recorded mount as the real engine reports its disk.
    class Disk : public IVirtualDisk {
    public:
        Disk(const Mount& mount, bool mediaPresent, std::string mountRoot)
            : m_mount(mount), m_media(mediaPresent), m_root(std::move(mountRoot)) {}
        std::uint64_t getSize() const override { return m_mount.dataSize; }
        std::string getName() const override { return std::string(1, m_mount.letter) + ":"; }
        int getKind() const override { return m_mount.isFile ? kDiskKindFile : kDiskKindRam; }
        std::uint32_t getAlgorithm() const override { return m_mount.cipherId; }
        bool isReadOnly() const override { return m_mount.readOnly; }
        void refresh() override {}
        std::string getContainerPath() const override { return m_mount.path; }
        bool isMediaPresent() const override { return m_media; }
        // Empty for a raw disk, as the real engine's: there is no file system to show.
        std::string getMountPoint() const override {
            return m_mount.fileSystem ? m_root + m_mount.letter : std::string();
        }
        std::uint64_t getBytesRead() const override { return 0; }
        std::uint64_t getBytesWritten() const override { return 0; }

    private:
        Mount m_mount;
        bool m_media;
        std::string m_root;
    };

    std::vector<Mount> mounts;
    mutable int preparedKeys = 0;
    bool driverVersionValid = true;
    // The daemons' refusals, each answered with the real engine's error: the driver's mount
    // (kErrorMountFailed), the service's format (kErrorFormatFailed) and dismount
    // (kErrorDismountFailed).
    bool mountSucceeds = true;
    bool formatSucceeds = true;
    bool unmountSucceeds = true;       // a plain unmount
    bool forcedUnmountSucceeds = true; // a forced one, which the driver may still refuse
    std::vector<std::string> formats;  // "<letter> <file system> <label>"
    // Where the letters' mount points are (ends with a slash).
    std::string mountRoot = "/media/vaultex/";
    // Letters whose disks have files open (a plain unmount fails with kErrorDiskBusy).
    std::set<char> busy;
    // Letters whose container medium is gone.
    std::set<char> withoutMedia;
    // Letters taken by something that is not a Vaultex disk.
    std::set<char> takenLetters;

    // The error of the last failed call, as engine::getLastError() gives the real engine's.
    [[nodiscard]] std::uint32_t lastError() const { return m_lastError; }

    // Checks what the real engine checks before it asks the driver (checkMountRequest, then the
    // rest in the same order and with the same errors). A read-write mount needs its data area
    // to itself among this engine's mounts.
    bool mountDisk(char letter, std::uint64_t dataSize, std::uint32_t cipherId, std::string_view password,
                   std::span<const std::uint8_t, kKeyMaterialSize> key, bool isFile, std::uint64_t dataOffset,
                   bool readOnly, const std::string& containerPath) override {
        m_lastError = kErrorNone;
        std::string path;
        if (const EngineError refused = checkMountRequest(letter, dataSize, password, isFile, dataOffset,
                                                          readOnly, containerPath, path);
            refused != kErrorNone) {
            return fail(refused);
        }
        if (isFile) {
            for (const Mount& m : mounts) {
                if (!readOnly && m.isFile && m.path == path && dataOffset < m.dataOffset + m.dataSize &&
                    m.dataOffset < dataOffset + dataSize) {
                    return fail(kErrorContainerInUse);
                }
            }
        }
        if (isLetterInUse(letter)) {
            return fail(kErrorLetterInUse);
        }
        if (!driverVersionValid) {
            return fail(kErrorDriverVersion);
        }
        if (!mountSucceeds) {
            return fail(kErrorMountFailed);
        }
        std::uint32_t slot = 0;
        while (std::any_of(mounts.begin(), mounts.end(), [slot](const Mount& m) { return m.slot == slot; })) {
            ++slot;
        }
        // The fake holds no data: a container mounted while raw disks are not allowed has a file
        // system (the real engine refuses one without), and so has one this engine formatted.
        // Raw disks (RAM disks, new containers) have none until they are formatted.
        const bool fileSystem = isFile && (!m_rawAllowed || m_formatted.count({path, dataOffset}) != 0);
        mounts.push_back({letter,
                          dataSize,
                          cipherId,
                          std::string(password),
                          {key.begin(), key.end()},
                          isFile,
                          dataOffset,
                          readOnly,
                          path,
                          slot,
                          fileSystem});
        m_lastMounted = letter;
        return true;
    }
    bool formatDisk(char letter, const std::string& fileSystem, const std::string& label,
                    IFormatProgress* progress) override {
        m_lastError = kErrorNone;
        if (letter < 'A' || letter > 'Z') {
            return fail(kErrorInvalidLetter);
        }
        Mount* mount = find(letter);
        if (mount == nullptr) {
            return fail(kErrorDiskNotFound);
        }
        if (!formatSucceeds) {
            return fail(kErrorFormatFailed);
        }
        mount->fileSystem = true;
        if (mount->isFile) {
            m_formatted.insert({mount->path, mount->dataOffset});
        }
        if (progress != nullptr) {
            progress->onTick();
            (void)progress->onPercent(100);
        }
        formats.push_back(std::string(1, letter) + " " + fileSystem + " " + label);
        return true;
    }
    // The letter this engine mounted last, also after that disk is unmounted.
    char getLastMountedLetter() const override { return m_lastMounted; }
    bool unmountDisk(char letter, bool forcibly) override {
        m_lastError = kErrorNone;
        return unmountOne(letter, forcibly);
    }
    bool unmountAll(bool forcibly) override {
        m_lastError = kErrorNone;
        std::vector<char> letters;
        for (const Mount& m : mounts) {
            letters.push_back(m.letter);
        }
        std::uint32_t firstError = kErrorNone;
        for (char letter : letters) {
            if (!unmountOne(letter, forcibly) && firstError == kErrorNone) {
                firstError = m_lastError;
            }
        }
        m_lastError = firstError;
        return firstError == kErrorNone;
    }
    bool isDriverVersionValid() override { return driverVersionValid || fail(kErrorDriverVersion); }
    bool isDriverRunning() override { return true; }
    bool isServiceRunning() override { return true; }
    bool getDriverVersion(std::uint16_t& major, std::uint16_t& minor) override {
        major = 2;
        minor = 1;
        return true;
    }
    // The disks in the driver's slot order.
    bool enumDisks(IDiskVisitor& visitor) override {
        m_lastError = kErrorNone;
        std::vector<const Mount*> ordered;
        for (const Mount& m : mounts) {
            ordered.push_back(&m);
        }
        std::sort(ordered.begin(), ordered.end(),
                  [](const Mount* a, const Mount* b) { return a->slot < b->slot; });
        for (const Mount* m : ordered) {
            Disk disk(*m, withoutMedia.count(m->letter) == 0, mountRoot);
            (void)visitor.onDisk(disk);
        }
        return true;
    }
    IVirtualDisk* getDisk(char letter) override {
        m_lastError = kErrorNone;
        m_disk.reset();
        if (letter < 'A' || letter > 'Z') {
            fail(kErrorInvalidLetter);
            return nullptr;
        }
        const Mount* mount = find(letter);
        if (mount == nullptr) {
            fail(kErrorDiskNotFound);
            return nullptr;
        }
        m_disk = std::make_unique<Disk>(*mount, withoutMedia.count(letter) == 0, mountRoot);
        return m_disk.get();
    }
    bool shareDisk(char, const std::string&, const std::string&, bool) override {
        return fail(kErrorShareFailed);
    }
    bool unshareDisk(const std::string&) override { return fail(kErrorShareFailed); }
    void setRawMountAllowed(bool allowed) override { m_rawAllowed = allowed; }
    bool isLetterInUse(char letter) override {
        return takenLetters.count(letter) != 0 || find(letter) != nullptr;
    }
    char getFirstFreeLetter() override {
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            if (!isLetterInUse(letter)) {
                return letter;
            }
        }
        return '\0';
    }
    std::string getInstanceName() const override { return "VaultexTest"; }

    std::uint32_t checksum(const std::uint8_t* data, std::size_t length) const override {
        return checksum32(data, length);
    }
    void hashPassword(const char* text, std::size_t length, std::uint8_t digest[32]) const override {
        const auto d = crypto::sha256({reinterpret_cast<const std::uint8_t*>(text), length});
        std::memcpy(digest, d.data(), d.size());
    }
    bool encryptBuffer(std::uint8_t* dst, const std::uint8_t* src, std::size_t length,
                       std::string_view password) const override {
        auto key = PasswordKey::derive(password, KeyPurpose::HeaderSlot, kTestIterations);
        std::memmove(dst, src, length);
        return key != nullptr && key->encrypt(dst, length);
    }
    bool decryptBuffer(std::uint8_t* dst, const std::uint8_t* src, std::size_t length,
                       std::string_view password) const override {
        auto key = PasswordKey::derive(password, KeyPurpose::HeaderSlot, kTestIterations);
        std::memmove(dst, src, length);
        return key != nullptr && key->decrypt(dst, length);
    }
    std::unique_ptr<IPasswordKey> preparePassword(std::string_view password,
                                                  KeyPurpose purpose) const override {
        ++preparedKeys;
        return PasswordKey::derive(password, purpose, kTestIterations);
    }

    // Re-encryption of a buffer at this data-area offset (or later) fails, once set.
    std::optional<std::uint64_t> failReencryptionFrom;
    int reencryptedBuffers = 0;

    bool beginReencryption(std::uint32_t oldCipherId, std::uint32_t newCipherId, std::string_view oldPassword,
                           std::string_view newPassword,
                           std::span<const std::uint8_t, kKeyMaterialSize> keyIn,
                           std::span<const std::uint8_t, kKeyMaterialSize> keyOut) override {
        m_source = makeCipher(oldCipherId, oldPassword, keyIn);
        m_target = makeCipher(newCipherId, newPassword, keyOut);
        m_recrypting = (m_source || oldCipherId == 0) && (m_target || newCipherId == 0);
        return m_recrypting;
    }
    bool reencryptBuffer(std::uint8_t* buffer, std::size_t length, std::uint64_t offset) override {
        if (!m_recrypting || (failReencryptionFrom && offset >= *failReencryptionFrom)) {
            return false;
        }
        ++reencryptedBuffers;
        return crypto::recryptBuffer(buffer, length, offset, m_source.get(), m_target.get());
    }
    void endReencryption() override {
        m_recrypting = false;
        m_source.reset();
        m_target.reset();
    }

    // The stored form of plain data under a cipher, as the driver keys it for a mount.
    static std::unique_ptr<crypto::BlockCipher>
    makeCipher(std::uint32_t id, std::string_view password,
               std::span<const std::uint8_t, kKeyMaterialSize> key) {
        auto cipher = crypto::createCipher(id);
        if (cipher) {
            const SecureBuffer pass(password.data(), password.size());
            crypto::DeriveVolumeKey(*cipher, &pass, key);
        }
        return cipher;
    }

private:
    bool fail(EngineError error) {
        m_lastError = error;
        return false;
    }
    Mount* find(char letter) {
        for (Mount& m : mounts) {
            if (m.letter == letter) {
                return &m;
            }
        }
        return nullptr;
    }
    bool unmountOne(char letter, bool forcibly) {
        if (letter < 'A' || letter > 'Z') {
            return fail(kErrorInvalidLetter);
        }
        if (find(letter) == nullptr) {
            return fail(kErrorDiskNotFound);
        }
        if (busy.count(letter) != 0 && !forcibly) {
            return fail(kErrorDiskBusy);
        }
        if (!(forcibly ? forcedUnmountSucceeds : unmountSucceeds)) {
            return fail(kErrorDismountFailed);
        }
        std::erase_if(mounts, [letter](const Mount& m) { return m.letter == letter; });
        return true;
    }

    std::uint32_t m_lastError = kErrorNone;
    char m_lastMounted = '\0';
    bool m_rawAllowed = false;
    std::set<std::pair<std::string, std::uint64_t>> m_formatted; // container path, data offset
    std::unique_ptr<Disk> m_disk;
    std::unique_ptr<crypto::BlockCipher> m_source;
    std::unique_ptr<crypto::BlockCipher> m_target;
    bool m_recrypting = false;
};

} // namespace vx::engine::testing
