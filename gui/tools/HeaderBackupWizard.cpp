/*
 * Backs up or restores a container header through a two-page wizard. runWizard controls the start:
 * it asks the restore warning, gets the key, then runs the sheet of a HeaderBackupTask, which
 * serves as that sheet's page handler. Leaving a page stores its text in the task and checks it;
 * finishing passes both stored paths and the key to the backup or restore core. The backup flag
 * selects the titles, checks, file dialogs and core function. A failed check or a failed run shows
 * its message and returns false to the sheet.
 */
#include "gui/tools/HeaderBackupWizard.h"

#include "app/tools/HeaderBackup.h"
#include "gui/core/MessageBox.h"
#include "support/widgets/Tr.h"
#include "ui_HeaderPathPage.h"

#include <QFileDialog>
#include <QPushButton>

namespace vx::tools {
namespace {

// The Windows filter "Vaultex container (*.vxc)|*.vxc|All files (*.*)|*.*||" in Qt's form.
QString containerFilter() {
    // Qt separates filters with two semicolons, so the two parts can be translated on their own
    // and joined here.
    return vx::tr("Vaultex container (*.vxc)") + QStringLiteral(";;") + vx::tr("All files (*.*)");
}
QString headerFilter() {
    return vx::tr("Container header (*.hdr)");
}

} // namespace

HeaderPathPage::HeaderPathPage(const QString& label) : m_ui(std::make_unique<Ui::HeaderPathPage>()) {
    m_ui->setupUi(this);
    m_ui->pathLabel->setText(label);
}

HeaderPathPage::~HeaderPathPage() = default;

QString HeaderPathPage::path() const {
    return m_ui->pathEdit->text();
}

void HeaderPathPage::setPath(const QString& path) {
    m_ui->pathEdit->setText(path);
}

QPushButton* HeaderPathPage::browseButton() const {
    return m_ui->browseButton;
}

// The key is kept by reference and has to outlive the task. The browse and leave handlers index
// m_pages by page number, so each slot must hold the page added to the sheet under that same
// number.
HeaderBackupTask::HeaderBackupTask(QWidget* parent, bool backup, const engine::IPasswordKey& key)
    : m_backup(backup), m_key(key),
      m_sheet(std::make_unique<support::PageSheet>(
          this, true, vx::tr(backup ? "Backup container header..." : "Restore container header..."),
          parent)) {
    m_sheet->setObjectName(backup ? QStringLiteral("headerBackupWizard")
                                  : QStringLiteral("headerRestoreWizard"));
    m_pages[kContainerPage] = new HeaderPathPage(vx::tr("Container path"));
    m_pages[kContainerPage]->setObjectName(QStringLiteral("containerPage"));
    m_pages[kHeaderPage] = new HeaderPathPage(vx::tr("Security header path"));
    m_pages[kHeaderPage]->setObjectName(QStringLiteral("headerPage"));
    m_sheet->addPage(m_pages[kContainerPage],
                     vx::tr(backup ? "Backup: select container" : "Restore: select container"),
                     kContainerPage);
    m_sheet->addPage(m_pages[kHeaderPage],
                     vx::tr(backup ? "Backup: select header" : "Restore: select header"), kHeaderPage);
}

HeaderBackupTask::~HeaderBackupTask() = default;

// The page is the context object of the connection, so Qt drops the connection when the page is
// destroyed.
void HeaderBackupTask::onInitPage(int page, QWidget* pageWindow) {
    QObject::connect(m_pages[page]->browseButton(), &QPushButton::clicked, pageWindow,
                     [this, page] { browse(page); });
}

// A cancelled dialog leaves chosen empty, and the path already typed on the page then stays as it
// was.
void HeaderBackupTask::browse(int page) {
    HeaderPathPage* pageWindow = m_pages[page];
    QString chosen;
    if (page == kContainerPage) {
        chosen = QFileDialog::getOpenFileName(pageWindow, QString(), pageWindow->path(), containerFilter());
    } else if (m_backup) {
        // The save dialog asks before replacing an existing file.
        QString start = pageWindow->path();
        if (start.isEmpty()) {
            start = QStringLiteral("backup.hdr");
        }
        QFileDialog dialog(pageWindow, QString(), start, headerFilter());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets this one: "mine" becomes "mine.hdr".
        dialog.setDefaultSuffix(QStringLiteral("hdr"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().first();
        }
    } else {
        // A restore reads a header that already exists, so it uses an open dialog where the backup
        // uses a save dialog.
        chosen = QFileDialog::getOpenFileName(pageWindow, QString(), pageWindow->path(), headerFilter());
    }
    if (!chosen.isEmpty()) {
        pageWindow->setPath(chosen);
    }
}

// The text is stored before it is checked, so a refused path also lands in the member and is
// overwritten at the next try. The last argument of both checks is true for a restore.
bool HeaderBackupTask::onLeavePage(int page, QWidget* pageWindow) {
    const QString text = m_pages[page]->path();
    HeaderResult check;
    if (page == kContainerPage) {
        m_containerPath = text;
        check = checkContainerPath(text.toStdString(), !m_backup);
    } else {
        m_headerPath = text;
        check = checkHeaderPath(text.toStdString(), !m_backup);
    }
    if (!check.ok()) {
        gui::showError(pageWindow, vx::tr(check.message.c_str()));
        return false;
    }
    return true;
}

// Works from the stored paths, not from the edits, so onLeavePage must have run for both pages
// before this.
bool HeaderBackupTask::onFinish() {
    const HeaderResult result =
        m_backup ? backupHeader(m_containerPath.toStdString(), m_headerPath.toStdString(), m_key)
                 : restoreHeader(m_containerPath.toStdString(), m_headerPath.toStdString(), m_key);
    if (!result.ok()) {
        gui::showError(m_sheet.get(), vx::tr(result.message.c_str()));
        return false;
    }
    return true;
}

namespace {

// Returns false without a message when the user declines the warning or cancels the sheet; a
// missing key is reported first.
bool runWizard(QWidget* parent, bool backup) {
    if (!backup && !gui::askWarning(parent, vx::tr(kMsgRestoreWarning))) {
        return false;
    }
    // Declared before the task, which refers to it, so the key is destroyed after the task.
    const auto key = headerBackupKey();
    if (!key) {
        gui::showError(parent, vx::tr(kMsgCanNotOpenContainer));
        return false;
    }
    HeaderBackupTask task(parent, backup, *key);
    if (task.sheet().run() != QDialog::Accepted) {
        return false;
    }
    (void)gui::messageBoxFor(parent, vx::tr(kMsgHeaderSuccess), vx::tr("Vaultex"),
                             gui::mb::kOk | gui::mb::kIconInformation);
    return true;
}

} // namespace

bool runHeaderBackupWizard(QWidget* parent) {
    return runWizard(parent, true);
}
bool runHeaderRestoreWizard(QWidget* parent) {
    return runWizard(parent, false);
}

} // namespace vx::tools
