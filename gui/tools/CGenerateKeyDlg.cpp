/*
 * Collects a key from the user's mouse and hands it to the caller. CStaticKey gathers the input
 * and signals each finished byte; onByte shows that byte, moves the progress bar and, once the key
 * is complete, stores it in m_key and enables OK. generateKeyManually runs the dialog modally and
 * passes the key on after OK.
 */
#include "gui/tools/CGenerateKeyDlg.h"

#include "gui/tools/CStaticKey.h"
#include "support/widgets/Tr.h"
#include "ui_CGenerateKeyDlg.h"

namespace vx::tools {

CGenerateKeyDlg::CGenerateKeyDlg(QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CGenerateKeyDlg>()) {
    m_ui->setupUi(this);
    setWindowTitle(vx::tr("Manual key generation..."));
    m_ui->instructionLabel->setText(vx::tr(
        "To generate key, please move mouse cursor over the rectangle and press left mouse button. When key "
        "will be generated, OK button will become active."));
    m_ui->okButton->setText(vx::tr("OK"));
    m_ui->cancelButton->setText(vx::tr("Cancel"));
    // Greyed until onByte sees a complete key, so an incomplete one cannot be accepted with the
    // button.
    m_ui->okButton->setEnabled(false);
    connect(m_ui->keyArea, &CStaticKey::byteCompleted, this, &CGenerateKeyDlg::onByte);
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

CGenerateKeyDlg::~CGenerateKeyDlg() = default;

void CGenerateKeyDlg::setRandom(crypto::IRandom& random) {
    m_ui->keyArea->setRandom(random);
}

CStaticKey* CGenerateKeyDlg::keyArea() const {
    return m_ui->keyArea;
}

void CGenerateKeyDlg::onByte(int count, int value) {
    // Two upper-case hex digits, padded with a zero: 10 is shown as 0A.
    m_ui->lastByteLabel->setText(QStringLiteral("%1 ").arg(value, 2, 16, QLatin1Char('0')).toUpper());
    m_ui->keyProgress->setRange(0, ManualKey::kBytes);
    m_ui->keyProgress->setValue(count);
    // The key area is asked directly instead of comparing count, so the rule for completeness
    // stays in ManualKey.
    if (m_ui->keyArea->key().complete()) {
        const SecureBuffer& key = m_ui->keyArea->key().key();
        m_key = SecureBuffer(key.data(), key.size());
        // OK becomes the button Enter presses: the focus sat on Cancel, the only button
        // that could take it while OK was greyed.
        m_ui->okButton->setEnabled(true);
        m_ui->okButton->setDefault(true);
        m_ui->okButton->setFocus(Qt::OtherFocusReason);
    }
}

bool generateKeyManually(QWidget* parent, SecureBuffer& key) {
    CGenerateKeyDlg dialog(parent);
    // The size is checked as well as the answer, so key is assigned nothing but a full-length key
    // and is otherwise left as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.key().size() != kKeyMaterialSize) {
        return false;
    }
    key = SecureBuffer(dialog.key().data(), dialog.key().size());
    return true;
}

} // namespace vx::tools
