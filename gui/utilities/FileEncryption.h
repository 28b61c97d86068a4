#pragma once

#include "app/utilities/EncryptedFile.h"
#include "common/SecureBuffer.h"

#include <QString>
#include <functional>

class QWidget;

namespace vx::gui {

// The questions the file commands ask, so that tests can answer the file dialogs. The
// defaults are the program's own dialogs.
struct FileToolPrompts {
    std::function<QString(QWidget* owner)> openPath;
    std::function<QString(QWidget* owner, const QString& suggested)> savePath;
    // Encryption: the new-password dialog (typed twice, empty allowed, no keyfile).
    std::function<bool(QWidget* owner, SecureBuffer& password)> newPassword;
    // Decryption: the password-only dialog.
    std::function<bool(QWidget* owner, SecureBuffer& password)> password;
};

[[nodiscard]] FileToolPrompts defaultFileToolPrompts();

// "Encrypt file..." and "Decrypt file...": choose the input, the password and the output,
// then run the tool on a worker thread under a progress window with Cancel. Every failure
// is shown with caption "Error"; the output appears only when the run succeeded.
void encryptFileCommand(QWidget* owner, const FileToolPrompts& prompts = defaultFileToolPrompts(),
                        const utilities::FileToolOptions& options = {});
void decryptFileCommand(QWidget* owner, const FileToolPrompts& prompts = defaultFileToolPrompts(),
                        const utilities::FileToolOptions& options = {});

} // namespace vx::gui
