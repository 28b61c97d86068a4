/*
 * Runs the dialog that asks for a new password, its confirmation and, if wanted, a keyfile. OK
 * leads to accept(), which passes the fields to checkNewPassword and closes the dialog if no
 * problem comes back; the caller then reads password() and keyfile().
 */
#include "gui/core/CChangePasswordDlg.h"

#include "gui/core/DialogHelpers.h"
#include "ui_CChangePasswordDlg.h"

namespace vx::gui {

CChangePasswordDlg::CChangePasswordDlg(const Options& options, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CChangePasswordDlg>()), m_options(options) {
    m_ui->setupUi(this);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &CChangePasswordDlg::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->browseButton, &QToolButton::clicked, this, [this] {
        const QString path = chooseKeyfile(this);
        // An empty path means no file was chosen; the one already entered stays.
        if (!path.isEmpty()) {
            m_ui->keyfileEdit->setText(path);
        }
    });
    m_ui->keyfileEdit->setToolTip(m_ui->browseButton->toolTip());
    translateDialog(this);
    // Hidden rows take no room in the layout, so the buttons move up and the dialog shrinks.
    m_ui->keyfileSeparator->setVisible(options.showKeyfile);
    m_ui->keyfileRow->setVisible(options.showKeyfile);
    adjustSize();
    m_ui->passwordEdit->setFocus();
}

CChangePasswordDlg::~CChangePasswordDlg() = default;

SecureBuffer CChangePasswordDlg::password() const {
    return takeSecret(*m_ui->passwordEdit);
}

std::string CChangePasswordDlg::keyfile() const {
    // Text in the hidden field is ignored, so it cannot reach the caller.
    return m_options.showKeyfile ? localPath(m_ui->keyfileEdit->text()) : std::string();
}

void CChangePasswordDlg::accept() {
    // The input holds views into these two buffers, so they must live until the check is done.
    const SecureBuffer password = takeSecret(*m_ui->passwordEdit);
    const SecureBuffer confirmation = takeSecret(*m_ui->confirmEdit);
    NewPasswordInput input;
    input.password = password.view();
    input.confirmation = confirmation.view();
    input.keyfile = keyfile();
    input.checkRules = m_options.checkRules;
    input.showKeyfile = m_options.showKeyfile;
    input.allowWeakPasswords = m_options.allowWeakPasswords;
    // On a problem the dialog stays open, with the focus on the field to correct.
    if (const auto problem = checkNewPassword(input)) {
        showPasswordProblem(this, *problem);
        (problem->text == kMsgInvalidKeyfile ? m_ui->keyfileEdit : m_ui->passwordEdit)->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace vx::gui
