#pragma once

#include "common/SecureBuffer.h"

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class CChangePasswordDlg;
}

namespace vx::gui {

// "Enter password": a new password typed twice, with an optional secret keyfile. OK
// refuses (and stays open) as checkNewPassword says: a confirmation that differs, and with
// checkRules an empty or, unless weak passwords are allowed, a short password; with the
// keyfile shown, a keyfile path that names no file.
class CChangePasswordDlg : public QDialog {
    Q_OBJECT
public:
    struct Options {
        bool checkRules = false;
        bool showKeyfile = false;
        bool allowWeakPasswords = false;
    };

    explicit CChangePasswordDlg(const Options& options, QWidget* parent = nullptr);
    ~CChangePasswordDlg() override;

    [[nodiscard]] SecureBuffer password() const;
    // Empty when the keyfile box is hidden.
    [[nodiscard]] std::string keyfile() const;

    void accept() override;

private:
    std::unique_ptr<Ui::CChangePasswordDlg> m_ui;
    Options m_options;
};

} // namespace vx::gui
