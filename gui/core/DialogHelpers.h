#pragma once

#include "app/core/PasswordChecks.h"
#include "common/SecureBuffer.h"

#include <QString>

class QLineEdit;
class QWidget;

namespace vx::gui {

// The text of a password box as a secret, read once. The UTF-8 copy made on the way is
// wiped; the box keeps its own text until the dialog that holds it is destroyed.
[[nodiscard]] SecureBuffer takeSecret(const QLineEdit& box);

// Shows a password dialog's refusal with caption "Error" and the problem's icon.
void showPasswordProblem(QWidget* parent, const PasswordProblem& problem);

// The open-file dialog of a keyfile browse button; empty when cancelled.
[[nodiscard]] QString chooseKeyfile(QWidget* parent);

// Translates a dialog and its controls into the language in use (forms are written in
// English); every dialog does this when it opens.
void translateDialog(QWidget* dialog);

// A file system path as the core takes it (the bytes the system uses for the name).
[[nodiscard]] std::string localPath(const QString& path);

} // namespace vx::gui
