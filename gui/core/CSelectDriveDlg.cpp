/*
 * Lists the drives of one type in a table and keeps a copy of the one confirmed with OK. The first
 * show calls refresh(), which asks the drive source for the current type, stores the result and
 * builds one row per drive; accept() then turns the selected row back into a drive by its index.
 * Title, type and source should therefore be set before the dialog is shown. A language change
 * rewrites the texts without asking the source again.
 */
#include "gui/core/CSelectDriveDlg.h"

#include "gui/core/Language.h"
#include "gui/core/MessageBox.h"
#include "support/widgets/Tr.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace vx::gui {
namespace {

// Mount points are longer than drive letters: the Disk column gets the widest share.
constexpr int kColumnPercent[] = {34, 18, 16, 16, 16};

} // namespace

// The title is kept in English: QT_TRANSLATE_NOOP only marks it for extraction, and vx::tr() is
// applied each time the window title is set.
CSelectDriveDlg::CSelectDriveDlg(QWidget* parent)
    : QDialog(parent), m_title(QString::fromLatin1(QT_TRANSLATE_NOOP("vx", "Disks"))),
      m_source(&platform::listDrives) {
    setObjectName(QStringLiteral("selectDriveDialog"));
    m_list = new QTableWidget(0, 5, this);
    m_list->setObjectName(QStringLiteral("driveList"));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->setWordWrap(false);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setHighlightSections(false);
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_separator = new QFrame(this);
    m_separator->setObjectName(QStringLiteral("separator"));
    m_separator->setFrameShape(QFrame::HLine);
    m_separator->setFrameShadow(QFrame::Sunken);

    m_refresh = new QPushButton(this);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_refresh, &QPushButton::clicked, this, &CSelectDriveDlg::refresh);
    connect(m_ok, &QPushButton::clicked, this, &CSelectDriveDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CSelectDriveDlg::reject);

    // The layout keeps what the anchors did: the list takes every new pixel, the separator
    // and the buttons stay at the bottom, Refresh on the left, OK and Cancel on the right.
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_refresh);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_list, 0, 0);
    layout->addWidget(m_separator, 1, 0);
    layout->addLayout(buttons, 2, 0);
    layout->setRowStretch(0, 1);
    setSizeGripEnabled(true);
    resize(600, 300);
    // Sets the texts of the header and buttons. The table has no rows yet; they come with the
    // first show.
    retranslate();
}

void CSelectDriveDlg::setTitle(const QString& title) {
    m_title = title;
    setWindowTitle(vx::tr(m_title));
}

void CSelectDriveDlg::setDriveType(platform::DriveType type) {
    // Takes effect at the next refresh(); rows already listed stay as they are.
    m_type = type;
}

void CSelectDriveDlg::retranslate() {
    setWindowTitle(vx::tr(m_title));
    m_list->setHorizontalHeaderLabels(
        {vx::tr("Disk"), vx::tr("Label"), vx::tr("Total"), vx::tr("Free"), vx::tr("File system")});
    m_refresh->setText(vx::tr("Refresh"));
    m_ok->setText(vx::tr("OK"));
    m_cancel->setText(vx::tr("Cancel"));
    // The sizes carry translated units.
    for (int row = 0; row < m_list->rowCount() && row < m_drives.size(); ++row) {
        // Rewritten in place, which keeps the selection. The items exist because refresh() fills
        // all five cells of every row.
        m_list->item(row, 2)->setText(sizeTextShown(static_cast<std::int64_t>(m_drives[row].totalBytes)));
        m_list->item(row, 3)->setText(sizeTextShown(static_cast<std::int64_t>(m_drives[row].freeBytes)));
    }
}

void CSelectDriveDlg::refresh() {
    // Calling an empty std::function would throw, so a missing source gives an empty list instead.
    m_drives = m_source ? m_source(m_type) : QList<platform::VolumeFacts>{};
    m_list->clearContents();
    // Row number and index in m_drives must stay the same: accept() and retranslate() find a drive
    // by its row.
    m_list->setRowCount(static_cast<int>(m_drives.size()));
    for (int row = 0; row < m_drives.size(); ++row) {
        const auto& drive = m_drives[row];
        const QString cells[] = {drive.mountPoint, drive.label,
                                 sizeTextShown(static_cast<std::int64_t>(drive.totalBytes)),
                                 sizeTextShown(static_cast<std::int64_t>(drive.freeBytes)), drive.fileSystem};
        for (int column = 0; column < 5; ++column) {
            auto* item = new QTableWidgetItem(cells[column]);
            item->setToolTip(cells[column]);
            if (column == 2 || column == 3) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            m_list->setItem(row, column, item);
        }
    }
    m_list->resizeRowsToContents();
}

void CSelectDriveDlg::accept() {
    const auto rows = m_list->selectionModel()->selectedRows();
    // Without a usable row the dialog stays open and m_selected keeps its earlier value.
    if (rows.isEmpty() || rows.front().row() >= m_drives.size()) {
        messageBoxFor(this, vx::tr("Please select disk"), vx::tr("Error"), mb::kIconWarning);
        return;
    }
    // A copy, so a later refresh() cannot change or invalidate the choice.
    m_selected = m_drives[rows.front().row()];
    QDialog::accept();
}

void CSelectDriveDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Done at the first show alone; showing the dialog again keeps the rows and the minimum size
    // it has.
    if (!m_measured) {
        // It may grow from here, never shrink below.
        m_measured = true;
        setMinimumSize(size());
        refresh();
    }
    fitColumns();
}

void CSelectDriveDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    fitColumns();
}

void CSelectDriveDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    QDialog::changeEvent(event);
}

// The last column gets the remainder instead of its own percentage, so rounding down leaves no
// gap. A viewport of 599 pixels gives 203, 107, 95 and 95, together 500, and the last column takes
// 99.
void CSelectDriveDlg::fitColumns() {
    const int width = m_list->viewport()->width();
    int used = 0;
    for (int column = 0; column < 4; ++column) {
        int columnWidth = width * kColumnPercent[column] / 100;
        m_list->setColumnWidth(column, columnWidth);
        used += columnWidth;
    }
    m_list->setColumnWidth(4, std::max(0, width - used));
}

} // namespace vx::gui
