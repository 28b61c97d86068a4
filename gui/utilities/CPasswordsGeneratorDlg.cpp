/*
 * Offers a list of character groups and a length, and fills a result box with a random password
 * built from them. The constructor builds the list from the group table and stores each group's
 * bit in its row; checkedGroups collects those bits again when generate runs. The password itself
 * comes from utilities::generatePassword, fed by the random source given to the constructor.
 * copyResult puts whatever the result box holds on the clipboard.
 */
#include "gui/utilities/CPasswordsGeneratorDlg.h"

#include "app/utilities/PasswordGenerator.h"
#include "gui/core/DialogHelpers.h"
#include "gui/core/MessageBox.h"
#include "support/widgets/Tr.h"
#include "ui_CPasswordsGeneratorDlg.h"

#include <QApplication>
#include <QClipboard>

namespace vx::gui {

// The random source is kept by reference, so it must outlive the dialog.
CPasswordsGeneratorDlg::CPasswordsGeneratorDlg(QWidget* parent, crypto::IRandom& random)
    : QDialog(parent), m_ui(std::make_unique<Ui::CPasswordsGeneratorDlg>()), m_random(random) {
    m_ui->setupUi(this);
    for (const auto& group : utilities::kPasswordGroups) {
        auto* item = new QListWidgetItem(vx::tr(group.name), m_ui->groupList);
        // Without the selectable flag a row can be ticked but not highlighted, so the check marks
        // are the only state in the list.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        // The group's bit travels with the row, so checkedGroups depends neither on the translated
        // name nor on the row order.
        item->setData(Qt::UserRole, group.group);
        item->setCheckState((utilities::kDefaultPasswordGroups & group.group) != 0 ? Qt::Checked
                                                                                   : Qt::Unchecked);
        item->setToolTip(
            QString::fromLatin1(group.characters.data(), static_cast<qsizetype>(group.characters.size())));
    }
    // Tall enough for the four entries, no more.
    m_ui->groupList->setFixedHeight(m_ui->groupList->sizeHintForRow(0) * m_ui->groupList->count() +
                                    2 * m_ui->groupList->frameWidth() + 2);
    m_ui->lengthBox->setRange(0, static_cast<int>(utilities::kMaxPasswordLength));
    m_ui->lengthBox->setValue(static_cast<int>(utilities::kDefaultPasswordLength));
    m_ui->lengthBox->setToolTip(vx::tr("From 1 to %1 characters").arg(utilities::kMaxPasswordLength));
    QFont mono = QFont(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    m_ui->resultEdit->setFont(mono);
    m_ui->resultEdit->setMinimumWidth(320);

    translateDialog(this);
    connect(m_ui->generateButton, &QPushButton::clicked, this, &CPasswordsGeneratorDlg::generate);
    connect(m_ui->copyButton, &QPushButton::clicked, this, &CPasswordsGeneratorDlg::copyResult);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Defined here, where the Ui class is complete; the header only declares it, and unique_ptr needs
// the full type to delete it.
CPasswordsGeneratorDlg::~CPasswordsGeneratorDlg() = default;

std::uint32_t CPasswordsGeneratorDlg::checkedGroups() const {
    std::uint32_t groups = 0;
    for (int row = 0; row < m_ui->groupList->count(); ++row) {
        const QListWidgetItem* item = m_ui->groupList->item(row);
        if (item->checkState() == Qt::Checked) {
            // The bits are joined with OR: two ticked rows holding 1 and 4 would give 5. With
            // nothing ticked the mask is 0.
            groups |= item->data(Qt::UserRole).toUInt();
        }
    }
    return groups;
}

void CPasswordsGeneratorDlg::generate() {
    std::optional<std::string> password;
    try {
        password = utilities::generatePassword(checkedGroups(), m_ui->lengthBox->value(), m_random);
    } catch (const crypto::RandomSourceError&) {
        // Never a predictable password: without random numbers there is none at all.
        showError(this, vx::tr("The system's random number source failed."));
        return;
    }
    // An empty optional leaves the box as it was, so an earlier password stays visible; the same
    // holds after the error above.
    if (password) {
        m_ui->resultEdit->setText(QString::fromStdString(*password));
    }
}

void CPasswordsGeneratorDlg::copyResult() {
    m_ui->resultEdit->selectAll();
    m_ui->resultEdit->setCursorPosition(static_cast<int>(m_ui->resultEdit->text().size()));
    // Moving the cursor drops the selection, so the text is selected again to show what was
    // copied. The clipboard gets the full text whatever is selected.
    m_ui->resultEdit->selectAll();
    QApplication::clipboard()->setText(m_ui->resultEdit->text());
}

} // namespace vx::gui
