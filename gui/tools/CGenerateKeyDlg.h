#pragma once

#include "common/SecureBuffer.h"
#include "common/crypto/Random.h"

#include <QDialog>
#include <memory>

namespace Ui {
class CGenerateKeyDlg;
}

namespace vx::tools {

class CStaticKey;

// "Manual key generation...": 56 bytes of key material from mouse movements and clicks over
// the key area; OK becomes available after the 56th click.
class CGenerateKeyDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CGenerateKeyDlg(QWidget* parent = nullptr);
    ~CGenerateKeyDlg() override;

    // For tests: a random source of their own (before any input).
    void setRandom(crypto::IRandom& random);
    // The 56 bytes once OK is available; empty before.
    [[nodiscard]] const SecureBuffer& key() const { return m_key; }
    [[nodiscard]] CStaticKey* keyArea() const;

private:
    void onByte(int count, int value);

    std::unique_ptr<Ui::CGenerateKeyDlg> m_ui;
    SecureBuffer m_key;
};

// Runs the dialog; true and the 56 bytes in `key` on OK, false (key unchanged) on Cancel.
bool generateKeyManually(QWidget* parent, SecureBuffer& key);

} // namespace vx::tools
