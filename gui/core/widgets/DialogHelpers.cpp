/*
 * Small helpers shared by the password dialogs: taking a secret out of an input box, reporting a
 * problem, choosing a keyfile and turning its path into bytes.
 */
#include "gui/core/widgets/DialogHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace vx::gui {

// The UTF-8 bytes in between are wiped before returning; the box itself keeps its text.
SecureBuffer takeSecret(const QLineEdit& box) {
    QByteArray bytes = box.text().toUtf8();
    SecureBuffer secret(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    secureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return secret;
}

void showPasswordProblem(QWidget* parent, const PasswordProblem& problem) {
    QMessageBox box(problem.icon == ProblemIcon::Error ? QMessageBox::Critical : QMessageBox::Warning,
                    QCoreApplication::translate("PasswordDialogs", "Error"),
                    QCoreApplication::translate("PasswordDialogs", problem.text), QMessageBox::Ok, parent);
    box.exec();
}

QString chooseKeyfile(QWidget* parent) {
    // Gives an empty string when the user cancels.
    return QFileDialog::getOpenFileName(parent, QString(), QString(),
                                        QCoreApplication::translate("PasswordDialogs", "All files (*)"));
}

std::string localPath(const QString& path) {
    // Uses the encoding of file names, which need not be UTF-8.
    return QFile::encodeName(path).toStdString();
}

} // namespace vx::gui
