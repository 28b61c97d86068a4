#pragma once

#include "common/SecureBuffer.h"

#include <QDialog>
#include <memory>

namespace Ui {
class CPasswordDlg;
}

namespace vx::gui {

// "Please enter password": one password box. Used wherever only a password is asked
// (decrypting a file, opening a container without keyfiles).
class CPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPasswordDlg(QWidget* parent = nullptr);
    ~CPasswordDlg() override;

    void setInitialText(const QString& text);
    [[nodiscard]] SecureBuffer password() const;

private:
    std::unique_ptr<Ui::CPasswordDlg> m_ui;
};

} // namespace vx::gui
