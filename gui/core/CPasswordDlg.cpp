/*
 * Shows a generated one-field form, ends through QDialog's accept or reject, and hands the typed
 * text back as a SecureBuffer.
 */
#include "gui/core/CPasswordDlg.h"

#include "gui/core/DialogHelpers.h"
#include "ui_CPasswordDlg.h"

namespace vx::gui {

CPasswordDlg::CPasswordDlg(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::CPasswordDlg>()) {
    m_ui->setupUi(this);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    translateDialog(this);
    m_ui->passwordEdit->setFocus();
}

// Defaulted here because unique_ptr needs the complete Ui type to delete it.
CPasswordDlg::~CPasswordDlg() = default;

void CPasswordDlg::setInitialText(const QString& text) {
    m_ui->passwordEdit->setText(text);
}

SecureBuffer CPasswordDlg::password() const {
    return takeSecret(*m_ui->passwordEdit);
}

} // namespace vx::gui
