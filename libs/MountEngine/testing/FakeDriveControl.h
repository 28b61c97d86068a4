#pragma once

#include "app/container/PasswordKey.h"
#include "app/external/IDriveControl.h"
#include "app/external/IFormatProgress.h"
#include "common/SecureBuffer.h"
#include "common/crypto/BlockCipher.h"
#include "common/crypto/Sha256.h"
#include "common/crypto/VolumeCrypto.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::engine::testing {

// An engine for tests of code that uses IDriveControl: the real checksum, digest and password
// cipher (with a cheap stretching cost, so that tests do not spend a third of a second per
// password), a driver that records mounts instead of making them, and re-encryption done
// in-process with the driver's own transform.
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
    };

    std::vector<Mount> mounts;
    mutable int preparedKeys = 0;
    bool driverVersionValid = true;
    bool mountSucceeds = true;

    bool mountDisk(char letter, std::uint64_t dataSize, std::uint32_t cipherId, std::string_view password,
                   std::span<const std::uint8_t, kKeyMaterialSize> key, bool isFile, std::uint64_t dataOffset,
                   bool readOnly, const std::string& containerPath) override {
        if (!mountSucceeds) {
            return false;
        }
        mounts.push_back({letter,
                          dataSize,
                          cipherId,
                          std::string(password),
                          {key.begin(), key.end()},
                          isFile,
                          dataOffset,
                          readOnly,
                          containerPath});
        return true;
    }
    bool formatSucceeds = false;
    bool unmountSucceeds = false;
    std::vector<std::string> formats; // "<letter> <file system> <label>"

    bool formatDisk(char letter, const std::string& fileSystem, const std::string& label,
                    IFormatProgress* progress) override {
        if (!formatSucceeds) {
            return false;
        }
        if (progress != nullptr) {
            progress->onTick();
            (void)progress->onPercent(100);
        }
        formats.push_back(std::string(1, letter) + " " + fileSystem + " " + label);
        return true;
    }
    char getLastMountedLetter() const override { return mounts.empty() ? '\0' : mounts.back().letter; }
    bool unmountDisk(char letter, bool) override {
        if (!unmountSucceeds) {
            return false;
        }
        for (auto it = mounts.begin(); it != mounts.end(); ++it) {
            if (it->letter == letter) {
                mounts.erase(it);
                return true;
            }
        }
        return false;
    }
    bool unmountAll(bool) override { return false; }
    bool isDriverVersionValid() override { return driverVersionValid; }
    bool isDriverRunning() override { return true; }
    bool isServiceRunning() override { return true; }
    bool getDriverVersion(std::uint16_t& major, std::uint16_t& minor) override {
        major = 2;
        minor = 1;
        return true;
    }
    bool enumDisks(IDiskVisitor&) override { return true; }
    IVirtualDisk* getDisk(char) override { return nullptr; }
    bool shareDisk(char, const std::string&, const std::string&, bool) override { return false; }
    bool unshareDisk(const std::string&) override { return false; }
    bool isLetterInUse(char letter) override {
        for (const Mount& m : mounts) {
            if (m.letter == letter) {
                return true;
            }
        }
        return false;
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
    std::unique_ptr<crypto::BlockCipher> m_source;
    std::unique_ptr<crypto::BlockCipher> m_target;
    bool m_recrypting = false;
};

} // namespace vx::engine::testing
