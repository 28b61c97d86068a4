#pragma once

#include "common/crypto/Random.h"

#include <QDialog>
#include <memory>

namespace Ui {
class CPasswordsGeneratorDlg;
}

namespace vx::gui {

// "Passwords generator": random passwords from the checked character groups, of the
// length in the box (0 to 4096), drawn from the system's cryptographic random source.
class CPasswordsGeneratorDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPasswordsGeneratorDlg(QWidget* parent = nullptr,
                                    crypto::IRandom& random = crypto::systemRandom());
    ~CPasswordsGeneratorDlg() override;

    // The checked groups as a mask of utilities::PasswordGroup.
    [[nodiscard]] std::uint32_t checkedGroups() const;
    void generate();
    void copyResult();

private:
    std::unique_ptr<Ui::CPasswordsGeneratorDlg> m_ui;
    crypto::IRandom& m_random;
};

} // namespace vx::gui
