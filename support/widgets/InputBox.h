#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace vx::support {

// A one-line input dialog: a caption, an edit holding the initial text (all selected), OK
// and Cancel, centred on the screen.
class InputBox final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
    static constexpr int kMaxLength = 65535;

    explicit InputBox(const QString& caption, const QString& text = {}, QWidget* owner = nullptr);

    // Shows the box modally: kOk when confirmed with OK (text() then holds the entry),
    // kCancel when left with Cancel, Escape or the close box.
    int run();
    [[nodiscard]] QString text() const { return m_text; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_edit;
    QString m_text;
};

} // namespace vx::support
