/*
 * Encrypts the text in the source box into an armoured message, or decrypts such a message, and
 * shows the outcome in a read-only result box. Both directions first ask currentKey for the key of
 * the typed password, which is derived on a worker thread and cached together with that password.
 * They then hand UTF-8 bytes to the text functions and overwrite the plain text buffers they used.
 * When a step gives no result, the result box simply stays empty.
 */
#include "gui/utilities/CTextEncoderDlg.h"

#include "app/utilities/TextArmour.h"
#include "gui/core/DialogHelpers.h"
#include "support/widgets/GuiThread.h"
#include "ui_CTextEncoderDlg.h"

#include <optional>
#include <string>

namespace vx::gui {

CTextEncoderDlg::CTextEncoderDlg(QWidget* parent, std::uint32_t iterations)
    : ToolDialog(parent), m_ui(std::make_unique<Ui::CTextEncoderDlg>()), m_iterations(iterations) {
    m_ui->setupUi(this);
    styleTitleTile(m_ui->titleTile);
    translateDialog(this);
    QFont boxFont = m_ui->sourceEdit->font();
    boxFont.setBold(true);
    boxFont.setPixelSize(16);
    boxFont.setStyleStrategy(QFont::PreferAntialias);
    m_ui->sourceEdit->setFont(boxFont);
    m_ui->resultEdit->setFont(boxFont);
    m_ui->resultEdit->setReadOnly(true);
    // Armour lines are 52 digits: wrapping them would break the block's shape.
    m_ui->resultEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_ui->sourceEdit->setMinimumHeight(90);
    m_ui->resultEdit->setMinimumHeight(90);
    resize(700, 500);

    connect(m_ui->hidePasswordCheck, &QCheckBox::toggled, this, [this](bool hide) {
        m_ui->passwordEdit->setEchoMode(hide ? QLineEdit::Password : QLineEdit::Normal);
    });
    connect(m_ui->encryptButton, &QPushButton::clicked, this, &CTextEncoderDlg::encrypt);
    connect(m_ui->decryptButton, &QPushButton::clicked, this, &CTextEncoderDlg::decrypt);
    connect(m_ui->copyButton, &QPushButton::clicked, this, &CTextEncoderDlg::copyResult);
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::accept);
    m_ui->sourceEdit->setFocus();
}

CTextEncoderDlg::~CTextEncoderDlg() = default;

// Derives a key only when there is none yet or the password has changed, so repeated runs with one
// password skip the slow stretching. If derivation gives null, the next call tries again. The
// dialog owns the returned key, and the pointer is valid only until a later call replaces it.
const engine::IPasswordKey* CTextEncoderDlg::currentKey() {
    SecureBuffer password = takeSecret(*m_ui->passwordEdit);
    if (!m_key || password.view() != m_keyPassword.view()) {
        // The lambda refers to the local password, which is moved into the cache only after the
        // worker has returned.
        std::unique_ptr<engine::IPasswordKey> key = runOffGuiThread(
            busyWindow(this), [&] { return utilities::textMessageKey(password, nullptr, m_iterations); });
        // Key and password are replaced together; changing just one would make the comparison
        // above accept a key that belongs to another password.
        m_key = std::move(key);
        m_keyPassword = std::move(password);
    }
    return m_key.get();
}

void CTextEncoderDlg::encrypt() {
    // Cleared before anything can fail, so an old result is never taken for the outcome of this
    // run.
    m_ui->resultEdit->clear();
    const engine::IPasswordKey* key = currentKey();
    if (key == nullptr) {
        return;
    }
    // Not const, because the buffer is overwritten in place once encryptText has read it, whether
    // or not that succeeded.
    QByteArray text = m_ui->sourceEdit->toPlainText().toUtf8();
    const std::optional<std::string> armour = utilities::encryptText(
        std::string_view(text.constData(), static_cast<std::size_t>(text.size())), *key);
    secureWipe(text.data(), static_cast<std::size_t>(text.size()));
    if (armour) {
        // The armour's lines end in CR LF as it travels; the box shows plain lines.
        m_ui->resultEdit->setPlainText(QString::fromStdString(*armour).remove(QLatin1Char('\r')));
    }
}

void CTextEncoderDlg::decrypt() {
    m_ui->resultEdit->clear();
    const engine::IPasswordKey* key = currentKey();
    if (key == nullptr) {
        return;
    }
    const QByteArray message = m_ui->sourceEdit->toPlainText().toUtf8();
    // The optional separates a failed decryption, which leaves the box empty, from a message whose
    // text is itself empty.
    std::optional<std::string> text = utilities::decryptText(
        std::string_view(message.constData(), static_cast<std::size_t>(message.size())), *key);
    if (text) {
        // Messages written on other systems may carry CR LF line breaks.
        m_ui->resultEdit->setPlainText(QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size()))
                                           .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // fromUtf8 has made its own copy for the box by now, so the decrypted bytes can be wiped;
        // doing it earlier would destroy the text to be shown.
        secureWipe(text->data(), text->size());
    }
}

void CTextEncoderDlg::copyResult() {
    copyAll(m_ui->resultEdit);
}

} // namespace vx::gui
