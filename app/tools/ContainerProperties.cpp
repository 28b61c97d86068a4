/*
 * Edits one key slot of a container in memory and writes the result in a single apply step.
 * Opening comes first: it loads the slot and fills three password copies, one that opens the slot
 * on disk, one for deriving the volume key and one the slot is saved under. The setters then only
 * alter the in-memory header and raise flags. Applying re-wraps the key material, moves the data
 * to the chosen cipher, and saves the slot unless the cipher change already did.
 */
#include "app/tools/ContainerProperties.h"

#include "app/tools/HeaderBackup.h"
#include "common/SystemConfig.h"
#include "platform/system/ExclusiveFile.h"

#include <array>
#include <filesystem>

namespace vx::tools {

ContainerProperties::ContainerProperties(engine::IDriveControl& engine)
    : m_engine(engine), m_header(engine) {}

std::string ContainerProperties::open(const std::string& path, std::string_view password) {
    m_path = path;
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) {
        return kMsgPropertiesPathInvalid;
    }
    {
        // The probe lives in its own block so that its exclusive hold ends before the header opens
        // the same file.
        platform::ExclusiveFile probe;
        if (auto error = platform::ExclusiveFile::open(path, probe)) {
            return error == std::errc::device_or_resource_busy ? kMsgContainerInUse : kMsgCanNotOpenContainer;
        }
    }
    m_openingPassword = SecureBuffer::fromText(password);
    m_currentPassword = SecureBuffer::fromText(password);
    m_headerPassword = SecureBuffer::fromText(password);
    // The header is loaded only after the password copies are replaced, so a wrong password still
    // leaves them holding the rejected text.
    if (!m_header.openAnySlot(path, password)) {
        return kMsgPasswordIncorrect;
    }
    m_slotCipher = m_header.cipherId();
    m_chosenCipher = m_slotCipher;
    m_letterChanged = m_cipherChanged = m_passwordChanged = m_passwordApplied = false;
    return {};
}

bool ContainerProperties::changePending() const {
    return hasPendingCipherChange(m_path, m_header);
}

CipherChangeResult ContainerProperties::finishPendingChange(const CipherChangeProgress& progress,
                                                            const CipherChangeOptions& options) {
    // The slot as it lies on the disk, whatever was edited here since.
    gui::ContainerHeader onDisk(m_engine);
    // The opening password is used because the slot on disk stays under it until apply saves; a
    // new password chosen here would not open it.
    if (!onDisk.openAnySlot(m_path, m_openingPassword.view())) {
        return {CipherChangeResult::Status::Failed, kMsgPasswordIncorrect, false};
    }
    CipherChangeResult result =
        finishCipherChange(m_engine, m_path, onDisk, m_openingPassword.view(), progress, options);
    if (result.ok()) {
        m_slotCipher = onDisk.cipherId();
        m_header.setCipherId(m_slotCipher);
        // Only the cipher is copied into the edited header, so a pending letter or password
        // survives. If the finished change led to cipher 2 and 2 is chosen, nothing is left to do;
        // if 3 is chosen, the flag stays set.
        m_cipherChanged = m_chosenCipher != m_slotCipher;
    }
    return result;
}

void ContainerProperties::setDefaultLetter(char letter) {
    m_header.setDefaultLetter(letter);
    m_letterChanged = true;
}

void ContainerProperties::chooseCipher(std::uint32_t cipherId) {
    m_chosenCipher = cipherId;
    // Going back to the slot's own cipher withdraws the change.
    m_cipherChanged = cipherId != m_slotCipher;
}

std::string ContainerProperties::setNewPassword(std::string_view password) {
    // A separate header does the trial, since opening a slot in m_header would replace the one
    // being edited. The password still protecting this slot on disk is refused too.
    gui::ContainerHeader probe(m_engine);
    if (probe.openAnySlot(m_path, password)) {
        return kMsgPasswordAlreadyUsed;
    }
    m_currentPassword = SecureBuffer::fromText(password);
    m_passwordChanged = m_currentPassword.view() != m_openingPassword.view();
    return {};
}

// Keeps the volume key while the slot moves to the new password: the key is derived from
// SHA-256(password) XOR the key material, so the material takes the difference of the two
// digests. An empty password of an encrypted slot stands for the default key pass phrase,
// as it does when the driver derives the key.
void ContainerProperties::rewrap() {
    const std::uint32_t oldCipher = m_slotCipher;
    const std::uint32_t newCipher = m_chosenCipher;
    const std::string_view defaultPass = SystemConfig::instance().defaultKeyPassPhrase().view();
    std::string_view oldPass = m_openingPassword.view();
    std::string_view newPass = m_currentPassword.view();
    if (newCipher != 0 && newPass.empty()) {
        newPass = defaultPass;
    }
    if (oldCipher != 0 && oldPass.empty()) {
        oldPass = defaultPass;
    }
    // Going to no cipher with an empty password leaves the key material alone. The data must still
    // be decrypted with the old key, so the opening password becomes the one for key derivation,
    // while the slot itself is saved under an empty password.
    if (newCipher == 0 && newPass.empty() && oldCipher != 0) {
        m_currentPassword = SecureBuffer::fromText(m_openingPassword.view());
        m_headerPassword.clear();
        return;
    }
    SecureBuffer h1(32);
    SecureBuffer h2(32);
    m_engine.hashPassword(oldPass.data(), oldPass.size(), h1.data());
    m_engine.hashPassword(newPass.data(), newPass.size(), h2.data());
    SecureBuffer key(kKeyMaterialSize);
    const auto current = m_header.key();
    for (std::size_t i = 0; i < kKeyMaterialSize; ++i) {
        // Adding i and taking it off again cancels modulo 256, leaving current ^ h1 ^ h2. With
        // 0x5A, 0x0F and 0xF0 the new byte is 0xA5, and 0xA5 ^ 0xF0 gives 0x55, the same as 0x5A ^
        // 0x0F before.
        const auto k = static_cast<std::uint8_t>((current[i] ^ h1[i % 32]) + i);
        key[i] = static_cast<std::uint8_t>(h2[i % 32] ^ static_cast<std::uint8_t>(k - i));
    }
    m_header.setKey(std::span<const std::uint8_t, kKeyMaterialSize>(key.data(), kKeyMaterialSize));
    m_headerPassword = SecureBuffer::fromText(m_currentPassword.view());
}

ContainerProperties::ApplyResult ContainerProperties::apply(const CipherChangeProgress& progress,
                                                            const CipherChangeOptions& options) {
    ApplyResult result;
    // Re-wrapping must happen once: a second run with the same passwords would XOR the same
    // difference again and restore the old material, which no longer fits the new password.
    if (m_passwordChanged && !m_passwordApplied) {
        rewrap();
        m_passwordApplied = true;
    }
    bool saved = false;
    if (m_cipherChanged) {
        if (changePending()) {
            // An earlier attempt was interrupted: finish it (it saves the slot under the
            // opening password), then the slot is saved below with everything else.
            result.change = finishPendingChange(progress, options);
        } else {
            // The two passwords differ only after rewrap() took its early return for a slot losing
            // its cipher.
            result.change = changeCipher(m_engine, m_path, m_header, m_currentPassword.view(),
                                         m_headerPassword.view(), m_chosenCipher, progress, options);
            saved = result.change.ok();
        }
        // The cipher flag stays set on failure, so the next apply tries again or finishes the
        // interrupted change.
        if (!result.change.ok()) {
            result.ok = false;
            result.message = result.change.message;
            return result;
        }
        m_slotCipher = m_chosenCipher;
        m_header.setCipherId(m_chosenCipher);
        m_cipherChanged = false;
    }
    // The cipher flag is already cleared here, so `saved` keeps a pure cipher change from being
    // reported as nothing done.
    if (!anyChange() && !saved && !m_passwordApplied) {
        return result;
    }
    if (!saved && !m_header.saveSlotToFile(m_path, m_headerPassword.view())) {
        result.ok = false;
        result.message = kMsgSavingFailed;
        return result;
    }
    result.message = kMsgChangesSaved;
    return result;
}

} // namespace vx::tools
