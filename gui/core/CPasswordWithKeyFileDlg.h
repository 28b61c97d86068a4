#pragma once

#include "common/SecureBuffer.h"

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class CPasswordWithKeyFileDlg;
}

namespace vx::gui {

// "Please enter password" with a secret keyfile. OK refuses a keyfile path that names no
// file ("Invalid secret keyfile path") and keeps the dialog open.
class CPasswordWithKeyFileDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPasswordWithKeyFileDlg(QWidget* parent = nullptr);
    ~CPasswordWithKeyFileDlg() override;

    void setInitialText(const QString& password, const QString& keyfile);
    [[nodiscard]] SecureBuffer password() const;
    [[nodiscard]] std::string keyfile() const;

    void accept() override;

private:
    std::unique_ptr<Ui::CPasswordWithKeyFileDlg> m_ui;
};

} // namespace vx::gui
