#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "common/crypto/Sha256.h"
#include "gui/external/IDriveControl.h"
#include "libs/MountEngine/PasswordKey.h"

namespace vx::engine::testing {

// An engine for tests of code that uses IDriveControl: the real checksum, digest and password
// cipher (with a cheap stretching cost, so that tests do not spend a third of a second per
// password), and a driver that records mounts instead of making them.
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
        mounts.push_back({letter, dataSize, cipherId, std::string(password), {key.begin(), key.end()}, isFile,
                          dataOffset, readOnly, containerPath});
        return true;
    }
    bool formatDisk(char, const std::string&, const std::string&, IFormatProgress*) override { return false; }
    char getLastMountedLetter() const override { return mounts.empty() ? '\0' : mounts.back().letter; }
    bool unmountDisk(char, bool) override { return false; }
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
    std::unique_ptr<IPasswordKey> preparePassword(std::string_view password, KeyPurpose purpose) const override {
        ++preparedKeys;
        return PasswordKey::derive(password, purpose, kTestIterations);
    }

    bool beginReencryption(std::uint32_t, std::uint32_t, std::string_view, std::string_view,
                           std::span<const std::uint8_t, kKeyMaterialSize>,
                           std::span<const std::uint8_t, kKeyMaterialSize>) override {
        return false;
    }
    bool reencryptBuffer(std::uint8_t*, std::size_t, std::uint64_t) override { return false; }
    void endReencryption() override {}
};

} // namespace vx::engine::testing
