/*
 * Asks for the password, drive letter and sharing options of one container file, then mounts it.
 * The constructor fills the controls in layers: defaults first, then what the caller demands, then
 * the settings saved for this path. accept() works in a fixed order: password and keyfile, mount,
 * share, save. The letter queries, the mount and the sharing run off the GUI thread, and the
 * engine's error texts are fetched there as well. m_choices ties the rows of the letter list to
 * letters, so filling, restoring, mounting and saving all depend on it.
 */
#include "gui/core/MountContainerDlg.h"

#include "app/container/KeyfilePassword.h"
#include "app/core/MountAttempt.h"
#include "common/SecureBuffer.h"
#include "gui/core/DesktopTexts.h"
#include "gui/core/MainFrame.h"
#include "gui/core/MessageBox.h"
#include "gui/core/WaitingWindow.h"
#include "ui_MountContainerDlg.h"

#include <QFileDialog>
#include <QPushButton>
#include <QStyle>

namespace vx::gui {

// m_runExplorer starts as fromFlashDrive and takes the check box's state once a mount has
// succeeded.
MountContainerDlg::MountContainerDlg(const MountContext& context, const QString& path, bool fromFlashDrive,
                                     bool forcedReadOnly, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::MountContainerDlg>()), m_context(context), m_path(path),
      m_forcedReadOnly(forcedReadOnly), m_runExplorer(fromFlashDrive) {
    m_ui->setupUi(this);
    setWindowTitle(vx::tr("Mount container..."));
    m_ui->containerPathLabel->setText(path);
    m_ui->pictureLabel->setPixmap(desktopIcon(":disk-encrypted").pixmap(48, 48));

    if (fromFlashDrive) {
        // Set while the dialog is still hidden: Qt hides a visible window when its flags change.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        m_ui->openFileManagerCheck->setChecked(true);
    }
    // A first suggestion made from the path; applySavedSettings replaces it when a name was saved.
    m_ui->shareNameEdit->setText(fromLocal(defaultShareName(path.toStdString())));

    const bool keyfiles = m_context.settings.allowSecretKeyFiles;
    m_ui->keyfileLabel->setVisible(keyfiles);
    m_ui->keyfileEdit->setVisible(keyfiles);
    m_ui->keyfileBrowseButton->setVisible(keyfiles);

    // Must come before applySavedSettings, which looks the saved letter up in m_choices and
    // selects a row of the filled list.
    fillLetters();
    if (m_forcedReadOnly) {
        // accept() reads this box and not m_forcedReadOnly, so the tick is what makes the mount
        // read-only, and disabling the box keeps it ticked.
        m_ui->readOnlyCheck->setChecked(true);
        m_ui->readOnlyCheck->setEnabled(false);
    }

    m_ui->letterCombo->setToolTip(vx::tr("Select available disk letter from drop down list"));
    m_ui->readOnlyCheck->setToolTip(vx::tr("Mount container as read only"));
    m_ui->passwordEdit->setToolTip(vx::tr("Security password"));
    m_ui->keyfileEdit->setToolTip(vx::tr("Secret keyfile path"));
    m_ui->keyfileBrowseButton->setToolTip(vx::tr("Secret keyfile path"));

    m_ui->tabs->setTabIcon(0, QIcon::fromTheme(QStringLiteral("dialog-password")));
    m_ui->tabs->setTabIcon(1, QIcon::fromTheme(QStringLiteral("folder-remote")));
    m_ui->tabs->setTabText(0, vx::tr("Security"));
    m_ui->tabs->setTabText(1, vx::tr("Sharing"));
    // The texts that setupUi gave the controls serve as the translation keys, so this pass has to
    // run once, before anything else changes them.
    for (auto* label : {m_ui->keyfileLabel, m_ui->passwordLabel, m_ui->shareNameLabel,
                        m_ui->shareDescriptionLabel, m_ui->letterLabel}) {
        label->setText(vx::tr(label->text().toUtf8().constData()));
    }
    for (auto* box : {m_ui->enableSharingCheck, m_ui->shareReadOnlyCheck, m_ui->readOnlyCheck,
                      m_ui->openFileManagerCheck, m_ui->saveSettingsCheck}) {
        box->setText(vx::tr(box->text().toUtf8().constData()));
    }
    m_ui->buttons->button(QDialogButtonBox::Ok)->setText(vx::tr("OK"));
    m_ui->buttons->button(QDialogButtonBox::Cancel)->setText(vx::tr("Cancel"));

    connect(m_ui->enableSharingCheck, &QCheckBox::toggled, this, [this] { updateSharing(); });
    connect(m_ui->keyfileBrowseButton, &QToolButton::clicked, this, [this] { browseKeyfile(); });
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &MountContainerDlg::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &MountContainerDlg::reject);

    applySavedSettings();
    // Asked once per program run: testparm takes most of a second on a busy machine.
    static const platform::UserShareSupport sharing = platform::userShareSupport();
    showSharingSupport(sharing);
    // Called directly because toggled is not emitted when a box is set to the state it already
    // has. Without this the share fields could start enabled while sharing is off.
    updateSharing();
    m_ui->tabs->setCurrentIndex(0);
    m_ui->passwordEdit->setFocus();
    // The width is at least 460 and the height is the layout's own: a hint of 400 x 300 gives 460
    // x 300.
    resize(sizeHint().expandedTo(QSize(460, 0)));
}

// Covers the ways out on which accept() has not cleared the field, such as Cancel.
MountContainerDlg::~MountContainerDlg() {
    m_ui->passwordEdit->clear();
}

void MountContainerDlg::fillLetters() {
    // Asked off the GUI thread. A driver that does not answer would cost each letter the
    // control client's time limit: it is asked once, and without it every letter is offered
    // (the mount then reports the driver's error).
    m_choices.freeLetters = runOffGuiThread(quietWork(), [&engine = m_context.engine] {
        std::vector<char> free;
        const bool driverAnswers = engine.isDriverRunning();
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            if (!driverAnswers || !engine.isLetterInUse(letter)) {
                free.push_back(letter);
            }
        }
        return free;
    });
    // The row order is a contract with LetterChoices, which gets plain row numbers. With D and F
    // free the rows are 0 "Default", 1 "First free letter", 2 "D:" and 3 "F:", so choosing F:
    // hands entry 3 to letterOf. A row added or moved here needs the matching change there.
    m_ui->letterCombo->clear();
    m_ui->letterCombo->addItem(vx::tr("Default"));
    m_ui->letterCombo->addItem(vx::tr("First free letter"));
    for (const char letter : m_choices.freeLetters) {
        m_ui->letterCombo->addItem(QStringLiteral("%1:").arg(QChar::fromLatin1(letter)));
    }
    m_ui->letterCombo->setCurrentIndex(LetterChoices::kDefault);
}

// Saved flags can tick a box but not clear one: a saved false leaves the tick that a flash drive
// gave the file manager box. Whether sharing was enabled is not restored, so it has to be asked
// for at each mount.
void MountContainerDlg::applySavedSettings() {
    const auto saved = SavedMountSettings::load(m_context.settings.cache(), m_path.toStdString());
    if (!saved) {
        return;
    }
    if (saved->readOnly && !m_forcedReadOnly) {
        m_ui->readOnlyCheck->setChecked(true);
    }
    if (saved->runExplorer) {
        m_ui->openFileManagerCheck->setChecked(true);
    }
    if (saved->shareReadOnly) {
        m_ui->shareReadOnlyCheck->setChecked(true);
    }
    if (!saved->shareName.empty()) {
        m_ui->shareNameEdit->setText(fromLocal(saved->shareName));
    }
    if (!saved->shareDescription.empty()) {
        m_ui->shareDescriptionEdit->setText(fromLocal(saved->shareDescription));
    }
    // The free letters differ from one opening to the next, and the row numbers with them, so the
    // saved letter is turned into a row of the present list.
    m_ui->letterCombo->setCurrentIndex(saved->letterEntry(m_choices));
}

void MountContainerDlg::showSharingSupport(platform::UserShareSupport support) {
    auto* label = m_ui->sharingUnavailableLabel;
    if (support == platform::UserShareSupport::Available) {
        label->hide();
        return;
    }
    // The tab stays readable, its controls grey, and one line says why.
    label->setText(
        support == platform::UserShareSupport::NoNetTool
            ? vx::tr("Sharing needs Samba's \"net usershare\" (package samba-common-bin), which is not "
                     "installed.")
            : vx::tr("Sharing needs Samba user shares, which are turned off on this computer."));
    label->setStyleSheet(QStringLiteral("color: #8b0000;"));
    label->show();
    // Unticked as well as disabled, because accept() looks at the tick alone when it decides
    // whether to share.
    m_ui->enableSharingCheck->setChecked(false);
    m_ui->enableSharingCheck->setEnabled(false);
    m_ui->tabs->setTabToolTip(1, label->text());
}

void MountContainerDlg::updateSharing() {
    const bool on = m_ui->enableSharingCheck->isChecked();
    for (QWidget* control :
         {static_cast<QWidget*>(m_ui->shareReadOnlyCheck), static_cast<QWidget*>(m_ui->shareNameLabel),
          static_cast<QWidget*>(m_ui->shareNameEdit), static_cast<QWidget*>(m_ui->shareDescriptionLabel),
          static_cast<QWidget*>(m_ui->shareDescriptionEdit)}) {
        control->setEnabled(on);
    }
}

void MountContainerDlg::browseKeyfile() {
    // The pattern is replaced after the translation, so the lookup key keeps its usual form. On
    // Linux "*.*" would leave out files whose names have no dot.
    const QString path = QFileDialog::getOpenFileName(
        this, vx::tr("Secret keyfile path"), QString(),
        vx::tr("All files (*.*)").replace(QLatin1String("*.*"), QLatin1String("*")));
    // Cancelling gives an empty string, and a path entered earlier then stays.
    if (!path.isEmpty()) {
        m_ui->keyfileEdit->setText(path);
    }
}

// The dialog closes through reject() or QDialog::accept(). A return without either leaves it open
// with the user's entries, ready for another try.
void MountContainerDlg::accept() {
    const int entry = m_ui->letterCombo->currentIndex();
    const char letter = m_choices.letterOf(entry);
    const bool readOnly = m_ui->readOnlyCheck->isChecked();

    SecureBuffer password;
    {
        // The typed bytes live in this inner block and are overwritten as soon as they have been
        // combined, before any early return; from then on the mount uses the SecureBuffer.
        QByteArray typed = m_ui->passwordEdit->text().toUtf8();
        // With the setting off the keyfile field is hidden, so any text in it is ignored.
        const QString keyfile =
            m_context.settings.allowSecretKeyFiles ? m_ui->keyfileEdit->text() : QString();
        const KeyfileStatus status = combinePasswordWithKeyfile(
            std::string_view(typed.constData(), typed.size()), keyfile.toStdString(), password);
        typed.fill('\0');
        if (status == KeyfileStatus::Missing || status == KeyfileStatus::Unreadable) {
            messageBoxFor(this, vx::tr("Invalid secret keyfile path"), vx::tr("Error"),
                          mb::kOk | mb::kIconWarning);
            m_ui->keyfileEdit->setFocus();
            return;
        }
    }

    const std::string path = m_path.toStdString();
    auto& engine = m_context.engine;
    const auto& api = m_context.api;
    const char fallback = m_choices.firstFree();
    std::string failure;
    // A lambda because it may run twice, the second time after an interrupted cipher change was
    // finished. It captures locals by reference, which works because the call waits for the
    // worker's result.
    const auto mount = [&] {
        return runOffGuiThread(
            waitingWindow(this, vx::tr("The container is being mounted. Please wait...")), [&] {
                MountOutcome result =
                    mountContainerFile(engine, api, path, password.view(), readOnly, letter, fallback);
                if (!result.mounted) {
                    failure = mountFailureText(result, api); // the engine's error is kept per thread
                }
                return result;
            });
    };
    MountOutcome outcome = mount();
    if (outcome.failure == ContainerHeader::Failure::ChangePending && m_context.finishChange) {
        // On the GUI thread, after the waiting window has gone: the finisher asks and shows
        // its own progress window. No, or a failure it has reported, ends the mount here.
        if (!m_context.finishChange(this, path, password.view())) {
            reject();
            return;
        }
        // Tried again just once. If this attempt reports ChangePending too, it is handled below
        // like any other failure.
        outcome = mount();
    }
    if (!outcome.mounted) {
        const int answer =
            messageBoxFor(this, trFill("Can not mount container\r\n%s", vx::tr(failure.c_str())),
                          vx::tr("Error"), mb::kRetryCancel | mb::kIconError);
        // Retry keeps every choice and selects the password, so that typing replaces it. Any other
        // answer closes the dialog as rejected.
        if (answer == mb::kIdRetry) {
            m_ui->passwordEdit->setFocus();
            m_ui->passwordEdit->selectAll();
            return;
        }
        reject();
        return;
    }
    // The container is mounted from here on and nothing below undoes that: a share that fails is
    // reported, yet the dialog still ends as accepted.
    m_ui->passwordEdit->clear();
    m_mountedLetter = outcome.letter;
    m_runExplorer = m_ui->openFileManagerCheck->isChecked();

    if (m_ui->enableSharingCheck->isChecked()) {
        const std::string name = m_ui->shareNameEdit->text().toStdString();
        const std::string description = m_ui->shareDescriptionEdit->text().toStdString();
        const bool shareReadOnly = m_ui->shareReadOnlyCheck->isChecked();
        const char shared = engine.getLastMountedLetter();
        QString why; // the engine's text, with the reason Samba's tool gave where there is one
        const bool ok = runOffGuiThread(
            waitingWindow(this, vx::tr("The container is being mounted. Please wait...")), [&] {
                if (engine.shareDisk(shared, name, description, shareReadOnly)) {
                    return true;
                }
                // Read inside the worker because the last error is kept per thread; on the GUI
                // thread this could give the text of some other error.
                why = QString::fromUtf8(m_context.api.getErrorDescription(m_context.api.getLastError()));
                return false;
            });
        if (!ok) {
            messageBoxFor(this, vx::tr("Sharing: can not create network resource") + QLatin1Char('\n') + why,
                          vx::tr("Error"), mb::kOk | mb::kIconError);
        }
    }
    // Reached after a successful mount only, so a failed attempt does not overwrite what was saved
    // before. A failed share does not stop the saving.
    if (m_ui->saveSettingsCheck->isChecked()) {
        saveSettings(entry);
    }
    QDialog::accept();
}

// The letter is stored as a value made from m_choices, not as a bare row number, and
// applySavedSettings turns it back into a row. Neither the password nor the keyfile path is among
// the saved fields.
void MountContainerDlg::saveSettings(int letterEntry) {
    SavedMountSettings saved;
    saved.driveLetter = SavedMountSettings::driveLetterValue(m_choices, letterEntry);
    saved.readOnly = m_ui->readOnlyCheck->isChecked();
    saved.runExplorer = m_ui->openFileManagerCheck->isChecked();
    saved.shareReadOnly = m_ui->shareReadOnlyCheck->isChecked();
    saved.shareName = m_ui->shareNameEdit->text().toStdString();
    saved.shareDescription = m_ui->shareDescriptionEdit->text().toStdString();
    // The container's path is the key, the same one that applySavedSettings loads with, so a
    // container that was moved or renamed starts from the defaults again.
    saved.store(m_context.settings.cache(), m_path.toStdString());
    (void)m_context.settings.flushCache();
}

} // namespace vx::gui
