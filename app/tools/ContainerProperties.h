#pragma once

#include "app/container/ContainerHeader.h"
#include "app/external/IDriveControl.h"
#include "app/tools/CipherChange.h"
#include "common/SecureBuffer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::tools {

inline constexpr const char* kMsgPropertiesPathInvalid = "Container path is invalid";
inline constexpr const char* kMsgPasswordIncorrect = "Password is incorrect";
inline constexpr const char* kMsgPasswordAlreadyUsed =
    "Password you entered is already used in this container";
inline constexpr const char* kMsgChangesSaved = "Changes were successfuly saved";

// The container properties without a window: one key slot of an existing container file,
// its default letter, its password and its cipher. Nothing reaches the disk before apply().
class ContainerProperties {
public:
    explicit ContainerProperties(engine::IDriveControl& engine);

    // Opens the slot that `password` (keyfile already folded in) opens. Empty on success,
    // else the message: the path does not exist, the container is in use (mounted), or no
    // slot opens.
    [[nodiscard]] std::string open(const std::string& path, std::string_view password);

    // Whether an interrupted cipher change of this slot must be finished before anything else.
    [[nodiscard]] bool changePending() const;
    // Finishes it; the slot then holds the new cipher.
    [[nodiscard]] CipherChangeResult finishPendingChange(const CipherChangeProgress& progress = {},
                                                         const CipherChangeOptions& options = {});

    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] const gui::ContainerHeader& header() const { return m_header; }
    [[nodiscard]] std::uint32_t slotCipher() const { return m_slotCipher; }
    [[nodiscard]] std::uint32_t chosenCipher() const { return m_chosenCipher; }
    [[nodiscard]] char defaultLetter() const { return m_header.defaultLetter(); }

    // 0 for "First free letter".
    void setDefaultLetter(char letter);
    void chooseCipher(std::uint32_t cipherId);
    // The new password (keyfile folded in). Empty on success, else kMsgPasswordAlreadyUsed
    // when it already opens a slot of this container.
    [[nodiscard]] std::string setNewPassword(std::string_view password);

    [[nodiscard]] bool letterChanged() const { return m_letterChanged; }
    [[nodiscard]] bool cipherChanged() const { return m_cipherChanged; }
    [[nodiscard]] bool passwordChanged() const { return m_passwordChanged; }
    [[nodiscard]] bool anyChange() const { return m_letterChanged || m_cipherChanged || m_passwordChanged; }

    // Applies the changes: the password by re-wrapping the key material (once, however often
    // apply runs), the cipher by re-encrypting the data area, then the slot. ok() and an
    // empty message when nothing changed; kMsgChangesSaved when saved.
    struct ApplyResult {
        bool ok = true;
        std::string message;
        CipherChangeResult change;
    };
    [[nodiscard]] ApplyResult apply(const CipherChangeProgress& progress = {},
                                    const CipherChangeOptions& options = {});

private:
    void rewrap();

    engine::IDriveControl& m_engine;
    std::string m_path;
    gui::ContainerHeader m_header;
    SecureBuffer m_openingPassword;
    SecureBuffer m_currentPassword;
    SecureBuffer m_headerPassword;
    std::uint32_t m_slotCipher = 0;
    std::uint32_t m_chosenCipher = 0;
    bool m_letterChanged = false;
    bool m_cipherChanged = false;
    bool m_passwordChanged = false;
    bool m_passwordApplied = false;
};

} // namespace vx::tools
