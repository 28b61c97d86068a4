/*
 * Wraps the three password dialogs as blocking calls that answer true on OK. The buffers passed in
 * are written only after the dialog was accepted, with one exception: askPasswordAndKeyfile
 * empties the keyfile at once when keyfiles are not allowed.
 */
#include "gui/core/PasswordPrompts.h"

#include "gui/core/CPasswordDlg.h"
#include "gui/core/CPasswordWithKeyFileDlg.h"

#include <QFile>

namespace vx::gui {

bool askPassword(QWidget* parent, SecureBuffer& password) {
    CPasswordDlg dialog(parent);
    // The length is passed along, so the buffer needs no terminating zero.
    dialog.setInitialText(QString::fromUtf8(reinterpret_cast<const char*>(password.data()),
                                            static_cast<qsizetype>(password.size())));
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    password = dialog.password();
    return true;
}

bool askPasswordAndKeyfile(QWidget* parent, bool allowSecretKeyFiles, SecureBuffer& password,
                           std::string& keyfile) {
    if (!allowSecretKeyFiles) {
        // Cleared before the prompt, so even a cancelled one leaves no earlier keyfile behind.
        keyfile.clear();
        return askPassword(parent, password);
    }
    CPasswordWithKeyFileDlg dialog(parent);
    // The keyfile path is decoded as a file name, not as UTF-8 like the password.
    dialog.setInitialText(QString::fromUtf8(reinterpret_cast<const char*>(password.data()),
                                            static_cast<qsizetype>(password.size())),
                          QFile::decodeName(keyfile.c_str()));
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    password = dialog.password();
    keyfile = dialog.keyfile();
    return true;
}

bool askNewPassword(QWidget* parent, const CChangePasswordDlg::Options& options, SecureBuffer& password,
                    std::string& keyfile) {
    CChangePasswordDlg dialog(options, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    password = dialog.password();
    keyfile = dialog.keyfile();
    return true;
}

} // namespace vx::gui
