#pragma once

#include "app/container/PasswordKey.h"
#include "common/SecureBuffer.h"
#include "gui/utilities/ToolDialogHelpers.h"

#include <memory>

namespace Ui {
class CTextEncoderDlg;
}

namespace vx::engine {
class IPasswordKey;
}

namespace vx::gui {

// "Text encrypter": turns the source text into an armoured message under the password
// (empty: the default text password), or such a message back into its text. Resizable;
// the boxes grow with the window.
class CTextEncoderDlg : public ToolDialog {
    Q_OBJECT
public:
    // `iterations` of the password stretching; other values only for tests.
    explicit CTextEncoderDlg(QWidget* parent = nullptr,
                             std::uint32_t iterations = engine::PasswordKey::kIterations);
    ~CTextEncoderDlg() override;

    void encrypt();
    void decrypt();
    void copyResult();

private:
    // The key of the password now in the box, stretched once per password.
    const engine::IPasswordKey* currentKey();

    std::unique_ptr<Ui::CTextEncoderDlg> m_ui;
    std::uint32_t m_iterations;
    SecureBuffer m_keyPassword;
    std::unique_ptr<engine::IPasswordKey> m_key;
};

} // namespace vx::gui
