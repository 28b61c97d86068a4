/*
 * Asks for a password and a keyfile path and closes with OK only once the path passes a check. The
 * form's OK button leads to the overridden accept(), so a caller that sees the dialog accepted can
 * go on to read password() and keyfile().
 */
#include "gui/core/CPasswordWithKeyFileDlg.h"

#include "gui/core/DialogHelpers.h"
#include "ui_CPasswordWithKeyFileDlg.h"

namespace vx::gui {

CPasswordWithKeyFileDlg::CPasswordWithKeyFileDlg(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CPasswordWithKeyFileDlg>()) {
    m_ui->setupUi(this);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &CPasswordWithKeyFileDlg::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->browseButton, &QToolButton::clicked, this, [this] {
        const QString path = chooseKeyfile(this);
        // An empty result leaves the path already in the field untouched.
        if (!path.isEmpty()) {
            m_ui->keyfileEdit->setText(path);
        }
    });
    m_ui->keyfileEdit->setToolTip(m_ui->browseButton->toolTip());
    translateDialog(this);
    m_ui->passwordEdit->setFocus();
}

CPasswordWithKeyFileDlg::~CPasswordWithKeyFileDlg() = default;

void CPasswordWithKeyFileDlg::setInitialText(const QString& password, const QString& keyfile) {
    m_ui->passwordEdit->setText(password);
    m_ui->keyfileEdit->setText(keyfile);
}

SecureBuffer CPasswordWithKeyFileDlg::password() const {
    return takeSecret(*m_ui->passwordEdit);
}

std::string CPasswordWithKeyFileDlg::keyfile() const {
    return localPath(m_ui->keyfileEdit->text());
}

// Tests the same localPath() form that keyfile() gives the caller, not the raw text of the field.
void CPasswordWithKeyFileDlg::accept() {
    if (!keyfilePathAcceptable(keyfile())) {
        showPasswordProblem(this, {kMsgInvalidKeyfile, ProblemIcon::Warning});
        m_ui->keyfileEdit->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace vx::gui
