/*
 * Edits an existing container's default letter, password and cipher, and finishes cipher changes
 * that were interrupted. editContainer takes a path through its checks, opens ContainerProperties
 * with the password and settles a pending change before it shows the dialog. The dialog and its
 * caller share that one object: the controls write choices into it, and accept() applies them.
 * Cipher work passes through runWithProgress, whether it starts in the dialog or resumes an
 * earlier change. ContainerProperties reports problems as message texts, which are translated here
 * for display.
 */
#include "gui/tools/CContainerPropertiesDlg.h"

#include "app/container/CipherNames.h"
#include "app/container/KeyfilePassword.h"
#include "app/external/ToralUtilities.h"
#include "app/tools/HeaderBackup.h"
#include "gui/core/MessageBox.h"
#include "gui/core/PasswordPrompts.h"
#include "platform/system/ExclusiveFile.h"
#include "support/widgets/Tr.h"
#include "ui_CContainerPropertiesDlg.h"

#include <QFileDialog>
#include <filesystem>

namespace vx::tools {
namespace {

// Opening a container and setting its new password both fold the keyfile in here, so a password
// set together with a keyfile opens the container only with that keyfile given again.
SecureBuffer combine(const SecureBuffer& password, const std::string& keyfile) {
    SecureBuffer combined;
    (void)gui::combinePasswordWithKeyfile(password.view(), keyfile, combined);
    return combined;
}

} // namespace

// The dialog keeps a reference to properties, which must therefore outlive it; engine is used just
// here, to mark busy letters.
CContainerPropertiesDlg::CContainerPropertiesDlg(ContainerProperties& properties,
                                                 engine::IDriveControl& engine, bool allowSecretKeyFiles,
                                                 QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::CContainerPropertiesDlg>()), m_properties(properties),
      m_allowSecretKeyFiles(allowSecretKeyFiles) {
    m_ui->setupUi(this);
    setWindowTitle(vx::tr("Container properties"));
    m_ui->containerLabel->setText(
        vx::tr("Container: %s").replace(QStringLiteral("%s"), QString::fromStdString(properties.path())));
    m_ui->letterLabel->setText(vx::tr("Default disk letter"));
    m_ui->securityGroup->setTitle(vx::tr("Security"));
    m_ui->changePasswordButton->setText(vx::tr("Change password..."));
    m_ui->algorithmLabel->setText(vx::tr("Encryption algorithm"));
    m_ui->okButton->setText(vx::tr("OK"));
    m_ui->cancelButton->setText(vx::tr("Cancel"));

    // The item data carries the meaning: 0 stands for the first free letter, otherwise it is the
    // letter's character code. A default of 'C' (67) is found at index 3, after the first entry, A
    // and B. Busy letters stay selectable, since this is a default for later mounts.
    m_ui->letterCombo->addItem(vx::tr("First free letter"), 0);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const QString suffix = engine.isLetterInUse(letter) ? vx::tr(" (busy)") : QString();
        m_ui->letterCombo->addItem(QStringLiteral("%1:%2").arg(QChar(letter), suffix), int(letter));
    }
    // A stored letter that is not in the list falls back to the first entry.
    const int letterIndex = m_ui->letterCombo->findData(int(properties.defaultLetter()));
    m_ui->letterCombo->setCurrentIndex(letterIndex < 0 ? 0 : letterIndex);
    for (const auto& [id, name] : gui::cipherLongNames()) {
        m_ui->algorithmCombo->addItem(vx::tr(name.c_str()), static_cast<uint>(id));
    }
    // Matched by cipher id rather than by name, because the names shown are translated.
    m_ui->algorithmCombo->setCurrentIndex(
        m_ui->algorithmCombo->findData(static_cast<uint>(properties.slotCipher())));

    // activated is emitted for a user's choice and not for setCurrentIndex, so filling the box can
    // never mark a property as changed.
    connect(m_ui->letterCombo, &QComboBox::activated, this, [this](int index) {
        m_properties.setDefaultLetter(static_cast<char>(m_ui->letterCombo->itemData(index).toInt()));
    });
    connect(m_ui->algorithmCombo, &QComboBox::activated, this,
            [this](int index) { m_properties.chooseCipher(m_ui->algorithmCombo->itemData(index).toUInt()); });
    connect(m_ui->changePasswordButton, &QPushButton::clicked, this,
            &CContainerPropertiesDlg::changePassword);
    connect(m_ui->okButton, &QPushButton::clicked, this, &CContainerPropertiesDlg::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

CContainerPropertiesDlg::~CContainerPropertiesDlg() = default;

// Asks again until a password is accepted or the user cancels. setNewPassword returns an empty
// text for success; otherwise the text says why the password was refused.
void CContainerPropertiesDlg::changePassword() {
    gui::CChangePasswordDlg::Options options;
    options.checkRules = false;
    options.showKeyfile = m_allowSecretKeyFiles;
    for (;;) {
        // Declared inside the loop so that each attempt starts with empty buffers.
        SecureBuffer password;
        std::string keyfile;
        if (!gui::askNewPassword(this, options, password, keyfile)) {
            return;
        }
        // The combined buffer is a temporary that lives to the end of this statement, so its view
        // must not be kept beyond the call.
        const std::string message = m_properties.setNewPassword(combine(password, keyfile).view());
        if (message.empty()) {
            return;
        }
        gui::showError(this, vx::tr(message.c_str()));
    }
}

void CContainerPropertiesDlg::accept() {
    // Answering No returns to the open dialog with the choices as they were.
    if (m_properties.cipherChanged() && !gui::askWarning(this, vx::tr(kMsgCipherChangeWarning))) {
        return;
    }
    ContainerProperties::ApplyResult result;
    // Keeps the controls from changing properties while a worker may be applying them. They are
    // enabled again before any message, so that a failed attempt can be corrected.
    setEnabled(false);
    if (m_properties.cipherChanged()) {
        const CipherChangeResult change =
            runWithProgress(this, [this, &result](const CipherChangeProgress& progress) {
                // runWithProgress hands back the cipher part alone, so the full ApplyResult, with
                // its ok flag and message, is stored through the captured reference.
                result = m_properties.apply(progress);
                return result.change;
            });
        (void)change;
    } else {
        // Without a cipher change there is no long rewrite to show, so this runs directly on the
        // calling thread.
        result = m_properties.apply();
    }
    setEnabled(true);
    // Returning without QDialog::accept() leaves the window open after a failure.
    if (!result.ok) {
        gui::showError(this, vx::tr(result.message.c_str()));
        return;
    }
    if (!result.message.empty()) {
        // The only message of a successful OK is "saved": it carries the information icon.
        (void)gui::messageBoxFor(this, vx::tr(result.message.c_str()), vx::tr("Message"),
                                 gui::mb::kOk | gui::mb::kIconInformation);
    }
    QDialog::accept();
}

CipherChangeResult
runWithProgress(QWidget* parent, const std::function<CipherChangeResult(const CipherChangeProgress&)>& work) {
    ToralUtilities::IProgress* window = nullptr;
    CipherChangeResult result;
    // Without a progress window the work still has to be done: it runs on the calling thread with
    // an empty callback, so work must test the callback before calling it.
    if (!ToralUtilities::getToralFactory()->createProgress(&window, parent) || window == nullptr) {
        return work({});
    }
    window->setCaption(vx::tr(kMsgChangingCipher));
    window->setText(QString());
    window->setRange(0, 1000);
    // The change is not to be stopped halfway from this window; the callback below likewise always
    // returns true.
    window->enableCancel(false);
    // The worker writes to result and uses work by reference, so both must stay alive until
    // runWorker returns.
    window->runWorker([&](ToralUtilities::IProgress& progress) {
        result = work([&progress](std::uint64_t done, std::uint64_t total) {
            // Scales to the range of 0 to 1000: 3 of 8 gives 3000 / 8 = 375. A total of 0 would
            // divide by zero and is shown as complete instead.
            progress.setPos(total == 0 ? 1000 : static_cast<std::int64_t>(done * 1000 / total));
            return true;
        });
    });
    window->release();
    return result;
}

bool offerToFinishChange(QWidget* parent, ContainerProperties& properties) {
    // With nothing pending the caller may go on at once, without a question.
    if (!properties.changePending()) {
        return true;
    }
    if (!gui::askWarning(parent, vx::tr(kMsgChangePending))) {
        return false;
    }
    const CipherChangeResult finished =
        runWithProgress(parent, [&properties](const CipherChangeProgress& progress) {
            return properties.finishPendingChange(progress);
        });
    if (!finished.ok()) {
        gui::showError(parent, vx::tr(finished.message.c_str()));
        return false;
    }
    return true;
}

bool finishInterruptedChange(QWidget* parent, const std::string& path, std::string_view password,
                             engine::IDriveControl& engine) {
    ContainerProperties properties(engine);
    // An empty message means the slot is open; with any other there is nothing to finish and the
    // text is shown.
    if (const std::string message = properties.open(path, password); !message.empty()) {
        gui::showError(parent, vx::tr(message.c_str()));
        return false;
    }
    return offerToFinishChange(parent, properties);
}

// The checks run from cheap to costly, so a wrong path or a busy file is reported before the user
// has typed a password.
bool editContainer(QWidget* parent, const QString& givenPath, engine::IDriveControl& engine,
                   bool allowSecretKeyFiles) {
    QString path = givenPath;
    if (path.isEmpty()) {
        path = QFileDialog::getOpenFileName(parent, QString(), QString(),
                                            vx::tr("Vaultex container (*.vxc)") + QStringLiteral(";;") +
                                                vx::tr("All files (*.*)"));
        if (path.isEmpty()) {
            return false;
        }
    }
    const std::string file = path.toStdString();
    std::error_code ec;
    // The error_code overload keeps a failing lookup from throwing; it then counts as a missing
    // file.
    if (!std::filesystem::exists(file, ec)) {
        gui::showError(parent, vx::tr(kMsgPropertiesPathInvalid));
        return false;
    }
    {
        // The probe has a block of its own so that its exclusive hold ends before the password is
        // asked and before properties opens the same file.
        platform::ExclusiveFile probe;
        if (auto error = platform::ExclusiveFile::open(file, probe)) {
            gui::showError(parent,
                           vx::tr(error == std::errc::device_or_resource_busy ? kMsgContainerInUse
                                                                              : kMsgCanNotOpenContainer));
            return false;
        }
    }
    SecureBuffer password;
    std::string keyfile;
    if (!gui::askPasswordAndKeyfile(parent, allowSecretKeyFiles, password, keyfile)) {
        return false;
    }
    // Declared before the dialog, which refers to it, and so destroyed after it.
    ContainerProperties properties(engine);
    if (const std::string message = properties.open(file, combine(password, keyfile).view());
        !message.empty()) {
        gui::showError(parent, vx::tr(message.c_str()));
        return false;
    }
    // The dialog is not shown while an unfinished change remains, whether through a No or a
    // failure.
    if (!offerToFinishChange(parent, properties)) {
        return false;
    }
    CContainerPropertiesDlg dialog(properties, engine, allowSecretKeyFiles, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace vx::tools
