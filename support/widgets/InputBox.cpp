/*
 * Builds a small entry dialog in code and copies the edit's content into m_text only when OK is
 * clicked, so text() keeps its earlier value after any other way of closing.
 */
#include "support/widgets/InputBox.h"

#include "support/widgets/Tr.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vx::support {

InputBox::InputBox(const QString& caption, const QString& text, QWidget* owner)
    : QDialog(owner), m_edit(new QLineEdit(text, this)) {
    setObjectName(QStringLiteral("inputBox"));
    setWindowTitle(caption);
    m_edit->setObjectName(QStringLiteral("inputEdit"));
    m_edit->setMaxLength(kMaxLength);
    auto* ok = new QPushButton(vx::tr("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(vx::tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 7);
    layout->addWidget(m_edit);
    layout->addStretch();
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    setMinimumSize(300, 100);
    resize(300, 100);

    connect(ok, &QPushButton::clicked, this, [this] {
        m_text = m_edit->text();
        done(kOk);
    });
    connect(cancel, &QPushButton::clicked, this, [this] { done(kCancel); });
}

void InputBox::showEvent(QShowEvent* event) {
    // With a 300x100 box and 1920x1080 available from (0,0), the centres are (149,49) and
    // (959,539), so the box moves to (810,490). Without a primary screen the position is left
    // alone.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    m_edit->selectAll();
    m_edit->setFocus();
    QDialog::showEvent(event);
}

int InputBox::run() {
    // Escape and the close box end exec() with QDialog::Rejected, which is 0 and matches neither
    // constant, so everything but kOk becomes kCancel.
    const int result = exec();
    return result == kOk ? kOk : kCancel;
}

} // namespace vx::support
