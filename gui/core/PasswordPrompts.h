#pragma once

#include "common/SecureBuffer.h"
#include "gui/core/CChangePasswordDlg.h"

#include <string>

class QWidget;

namespace vx::gui {

// The password-only dialog. `password` gives the initial text; on OK it takes the entered
// one and the answer is true. Cancel answers false and leaves `password` as it was.
[[nodiscard]] bool askPassword(QWidget* parent, SecureBuffer& password);

// The password-and-keyfile dialog when secret keyfiles are allowed (the setting
// "AllowSecretKeyFiles"); otherwise the keyfile becomes empty and this is askPassword.
[[nodiscard]] bool askPasswordAndKeyfile(QWidget* parent, bool allowSecretKeyFiles, SecureBuffer& password,
                                         std::string& keyfile);

// The new-password dialog; on OK the entered password and keyfile (empty when hidden).
[[nodiscard]] bool askNewPassword(QWidget* parent, const CChangePasswordDlg::Options& options,
                                  SecureBuffer& password, std::string& keyfile);

} // namespace vx::gui
