/*
 * Small helpers that dialogs share for password boxes, keyfile choice, translation and path
 * encoding; each works on its arguments alone and keeps no state between calls.
 */
#include "gui/core/DialogHelpers.h"

#include "app/external/ToralUtilities.h"
#include "gui/core/MessageBox.h"
#include "support/widgets/Tr.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>

namespace vx::gui {

SecureBuffer takeSecret(const QLineEdit& box) {
    QByteArray bytes = box.text().toUtf8();
    // The secret is filled before the wipe below. The QByteArray is the sole owner of its bytes,
    // so data() does not detach and the wipe reaches the very bytes read here.
    SecureBuffer secret(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    secureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return secret;
}

void showPasswordProblem(QWidget* parent, const PasswordProblem& problem) {
    messageBoxFor(parent, vx::tr(problem.text), vx::tr("Error"),
                  mb::kOk | (problem.icon == ProblemIcon::Error ? mb::kIconError : mb::kIconWarning));
}

QString chooseKeyfile(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), vx::tr("All files (*)"));
}

void translateDialog(QWidget* dialog) {
    ToralUtilities::ITranslator* translator = nullptr;
    // Without a translator the dialog simply keeps its source texts; one that was handed out is
    // released after use.
    if (ToralUtilities::getToralFactory()->getTranslator(&translator) && translator != nullptr) {
        translator->translateWindow(dialog, 1, 0);
        translator->release();
    }
}

std::string localPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace vx::gui
