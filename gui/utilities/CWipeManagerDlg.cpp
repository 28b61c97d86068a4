/*
 * Keeps a list of files and folders, lets the user add to it by button or by drag and drop, and
 * wipes what it holds after a confirmation. m_entries is the real list and the table mirrors it
 * row by row, so changes to one must be matched in the other. Imports and wipes run on a worker
 * thread behind a progress window, and the results are put into the list only after the worker has
 * returned. After a wipe, the list is rebuilt from what failed or is still on disk.
 */
#include "gui/utilities/CWipeManagerDlg.h"

#include "gui/core/DialogHelpers.h"
#include "gui/core/MessageBox.h"
#include "gui/utilities/ToolProgressWindow.h"
#include "ui_CWipeManagerDlg.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <set>

namespace vx::gui {
namespace {

using utilities::WipeEntry;
using utilities::WipeResult;

// For display only. The entries keep the original bytes of the path, because a name that does not
// decode cleanly could not be turned back into the same file name.
QString displayPath(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// Each icon comes from the desktop theme, with the style's standard icon as fallback when the
// theme has none.
QIcon iconFor(const WipeEntry& entry, const QStyle* style) {
    switch (entry.kind) {
    case platform::PathKind::Directory:
        return QIcon::fromTheme(QStringLiteral("folder"), style->standardIcon(QStyle::SP_DirIcon));
    case platform::PathKind::Symlink:
        return QIcon::fromTheme(QStringLiteral("inode-symlink"),
                                style->standardIcon(QStyle::SP_FileLinkIcon));
    default:
        break;
    }
    // By name only: reading every listed file's content to guess its type would be slow
    // and touch files that are about to be destroyed.
    static const QMimeDatabase mimeTypes;
    const QMimeType type = mimeTypes.mimeTypeForFile(displayPath(entry.path), QMimeDatabase::MatchExtension);
    return QIcon::fromTheme(
        type.iconName(), QIcon::fromTheme(type.genericIconName(), style->standardIcon(QStyle::SP_FileIcon)));
}

// The wipe's texts come with the file name filled in; they are translated as a whole
// pattern with the name put back, never from pieces.
QString wipeText(std::string_view text) {
    // For Wiping "a.txt"... the second group captures a.txt. The greedy match between the anchors
    // keeps quotation marks inside a name, and the dot option lets a name contain line breaks.
    static const QRegularExpression named(QStringLiteral("^(Wiping|Deleting) \"(.*)\"\\.\\.\\.$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QString whole = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QRegularExpressionMatch match = named.match(whole);
    // Texts without a file name in this form are looked up for translation as they are.
    if (!match.hasMatch()) {
        return toolText(text);
    }
    const char* pattern =
        match.captured(1) == QLatin1String("Wiping") ? "Wiping \"%1\"..." : "Deleting \"%1\"...";
    // The name is put in after translation by a single arg call, so a "%1" inside a file name is
    // not replaced in turn.
    return toolText(pattern).arg(match.captured(2));
}

} // namespace

CWipeManagerDlg::CWipeManagerDlg(QWidget* parent)
    : ToolDialog(parent), m_ui(std::make_unique<Ui::CWipeManagerDlg>()) {
    m_ui->setupUi(this);
    styleTitleTile(m_ui->titleTile);
    translateDialog(this);
    m_ui->wipeList->horizontalHeader()->setHighlightSections(false);
    m_ui->wipeList->verticalHeader()->setDefaultSectionSize(m_ui->wipeList->fontMetrics().height() + 6);
    m_ui->wipeList->setAcceptDrops(false); // drops land on the dialog, which imports them
    m_ui->dropHint->setEnabled(false);
    resize(640, 420);

    // The choosers are replaceable function members. The button handlers look them up at click
    // time, so one assigned after construction is used. An empty path means the user cancelled.
    chooseFile = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, QString(), QString(), toolText("All files (*)"));
    };
    chooseFolder = [](QWidget* owner) { return QFileDialog::getExistingDirectory(owner); };

    connect(m_ui->addFileButton, &QPushButton::clicked, this, [this] {
        const QString path = chooseFile(this);
        if (!path.isEmpty()) {
            importPaths({path});
        }
    });
    connect(m_ui->addFolderButton, &QPushButton::clicked, this, [this] {
        const QString path = chooseFolder(this);
        if (!path.isEmpty()) {
            importPaths({path});
        }
    });
    connect(m_ui->removeButton, &QPushButton::clicked, this, &CWipeManagerDlg::removeSelected);
    connect(m_ui->clearButton, &QPushButton::clicked, this, &CWipeManagerDlg::clearList);
    connect(m_ui->wipeButton, &QPushButton::clicked, this, &CWipeManagerDlg::wipe);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->wipeList, &QTableWidget::itemSelectionChanged, this, &CWipeManagerDlg::updateButtons);
    updateButtons();
}

CWipeManagerDlg::~CWipeManagerDlg() = default;

// Adds only the table row. The caller has to keep m_entries in the same order, since
// removeSelected uses one index for both.
void CWipeManagerDlg::addRow(const WipeEntry& entry) {
    const int row = m_ui->wipeList->rowCount();
    m_ui->wipeList->insertRow(row);
    auto* name = new QTableWidgetItem(iconFor(entry, style()), QStringLiteral(" ") + displayPath(entry.path));
    name->setToolTip(displayPath(entry.path));
    m_ui->wipeList->setItem(row, 0, name);
    // Folders show no size. Their empty text has no blank, so the translation step below is
    // skipped for them.
    const std::string size =
        entry.kind == platform::PathKind::Directory ? std::string() : utilities::formatWipeSize(entry.size);
    // The size text is "<number> <unit>"; only the unit is a word to translate.
    QString sizeText = QString::fromStdString(size);
    // With "12 KB" the blank is at index 2: "12 " stays as it is and "KB" is translated. Splitting
    // at the last blank leaves any earlier one in the number part.
    if (const qsizetype blank = sizeText.lastIndexOf(QLatin1Char(' ')); blank > 0) {
        const QByteArray unit = sizeText.mid(blank + 1).toLatin1();
        sizeText = sizeText.left(blank + 1) + toolText(unit.constData());
    }
    auto* sizeItem = new QTableWidgetItem(sizeText);
    sizeItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_ui->wipeList->setItem(row, 1, sizeItem);
}

void CWipeManagerDlg::rebuildRows() {
    m_ui->wipeList->setRowCount(0);
    for (const WipeEntry& entry : m_entries) {
        addRow(entry);
    }
    updateButtons();
}

void CWipeManagerDlg::updateButtons() {
    const bool any = !m_entries.empty();
    // Remove depends on the selection, while Clear and Wipe depend on the list having entries.
    // That is why this runs on selection changes as well as after each change to the list.
    m_ui->removeButton->setEnabled(!m_ui->wipeList->selectionModel()->selectedRows().isEmpty());
    m_ui->clearButton->setEnabled(any);
    m_ui->wipeButton->setEnabled(any);
}

// The worker fills the local vector, not m_entries, so the widgets and the list are touched only
// on the GUI thread once the import is over. New entries go after the existing ones.
void CWipeManagerDlg::importPaths(const QStringList& paths) {
    std::vector<std::string> local;
    for (const QString& path : paths) {
        local.push_back(localPath(path));
    }
    std::vector<WipeEntry> found;
    ToolProgressWindow window(this);
    window.setCaptionText(toolText(utilities::kCaptionImporting));
    WorkerProgress progress(window);
    runOffGuiThread(window.whileWorking(), [&] { (void)utilities::importWipePaths(local, found, progress); });
    // What was found before a cancel is kept, as the list shows it while importing.
    for (WipeEntry& entry : found) {
        // The row is added first, because the move on the next line leaves the entry without its
        // path.
        addRow(entry);
        m_entries.push_back(std::move(entry));
    }
    updateButtons();
}

void CWipeManagerDlg::removeSelected() {
    // The set sorts the row numbers and drops duplicates, which the reverse walk below needs.
    std::set<int> rows;
    for (const QModelIndex& index : m_ui->wipeList->selectionModel()->selectedRows()) {
        rows.insert(index.row());
    }
    // From the bottom up, so the rows still to remove keep their numbers.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        m_ui->wipeList->removeRow(*row);
        // The same index is removed from the table and from m_entries, which keeps row and entry
        // paired. With rows 1 and 3 selected, 3 goes first and 1 still names the right entry.
        m_entries.erase(m_entries.begin() + *row);
    }
    updateButtons();
}

void CWipeManagerDlg::clearList() {
    m_entries.clear();
    rebuildRows();
}

void CWipeManagerDlg::wipe() {
    if (m_entries.empty()) {
        return;
    }
    // The default answer is No, so pressing Enter by reflex does not start the wipe.
    if (!askWarning(this, toolText(utilities::kMsgWipeConfirm), /*noByDefault=*/true)) {
        return;
    }

    ToolProgressWindow window(this);
    window.setCaptionText(toolText(utilities::kCaptionWiping));
    window.setCancelQuestion(toolText(utilities::kMsgWipeCancelQuestion));
    // The worker reads this copy, so it does not depend on m_entries while the GUI thread goes on
    // handling events.
    const std::vector<WipeEntry> entries = m_entries;
    WorkerProgress progress(window);
    // The translator must be set before the run starts, as the worker's texts arrive in English
    // with the file name already filled in.
    progress.setTextTranslator(wipeText);
    progress.setCaptionsAreSteps(true);
    const WipeResult result =
        runOffGuiThread(window.whileWorking(), [&] { return utilities::wipeEntries(entries, progress); });

    // Completed means that the run reached its end, not that every file was wiped; the paths that
    // failed become the new list.
    if (result.status == WipeResult::Status::Completed) {
        m_entries.clear();
        for (const std::string& path : result.failed) {
            // The entry is built afresh, so kind and size reflect the disk after the attempt. If
            // that is not possible, a placeholder with size 0 keeps the path in the list.
            if (auto entry = utilities::makeWipeEntry(path)) {
                m_entries.push_back(std::move(*entry));
            } else {
                m_entries.push_back(WipeEntry{path, {}, platform::PathKind::Missing, 0});
            }
        }
        rebuildRows();
        if (!result.failed.empty()) {
            messageBoxFor(this, toolText(utilities::kMsgSomeFilesNotWiped), toolText("Warning"),
                          mb::kOk | mb::kIconWarning);
        }
        return;
    }

    // Files wiped before the run stopped are gone from the disk; the list keeps only what
    // is still there, so that a second run does not stumble over them.
    std::erase_if(m_entries, [](const WipeEntry& entry) {
        platform::PathStatus status;
        // statPath gives a false value on success, so an entry is dropped only when the check
        // worked and found nothing there. If the check itself fails, the entry stays, because the
        // file may still exist.
        return !platform::statPath(entry.path, status) && status.kind == platform::PathKind::Missing;
    });
    rebuildRows();
    // Only a failure is reported. A run that ended in another way, such as by the user's cancel,
    // just leaves the shortened list.
    if (result.status == WipeResult::Status::Failed) {
        QString text = toolText("Can not wipe \"%1\". It and the files after it were left as they were.")
                           .arg(displayPath(result.failedPath));
        if (!result.reason.empty()) {
            text += QStringLiteral("\n") + QString::fromStdString(result.reason);
        }
        showError(this, text);
    }
}

void CWipeManagerDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        const QList<QUrl> urls = event->mimeData()->urls();
        // One local file among the dragged items is enough to accept the drag; dropEvent then
        // leaves out the others.
        if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); })) {
            event->acceptProposedAction();
            return;
        }
    }
    ToolDialog::dragEnterEvent(event);
}

void CWipeManagerDlg::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            paths << url.toLocalFile();
        }
    }
    // With nothing local to import, the drop is left unaccepted.
    if (paths.isEmpty()) {
        return;
    }
    // The paths are copied into the queued call, since the event and this function's locals are
    // gone when it runs. Having the dialog as context object means that the call is dropped if the
    // dialog is destroyed first.
    event->acceptProposedAction();
    // Import after the drop has finished, so the source program is not kept waiting.
    QMetaObject::invokeMethod(
        this, [this, paths] { importPaths(paths); }, Qt::QueuedConnection);
}

void CWipeManagerDlg::fitColumns() {
    const int width = m_ui->wipeList->viewport()->width();
    m_ui->wipeList->setColumnWidth(0, width * 80 / 100);
    // The second column takes the remainder instead of a rounded 20 percent, so the two always
    // fill the width. At 333 pixels they get 266 and 67, where 20 percent would round down to 66
    // and leave a gap.
    m_ui->wipeList->setColumnWidth(1, width - width * 80 / 100);
}

void CWipeManagerDlg::resizeEvent(QResizeEvent* event) {
    ToolDialog::resizeEvent(event);
    fitColumns();
}

void CWipeManagerDlg::showEvent(QShowEvent* event) {
    ToolDialog::showEvent(event);
    fitColumns();
}

} // namespace vx::gui
