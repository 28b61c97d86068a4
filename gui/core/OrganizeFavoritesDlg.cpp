/*
 * Lets the user edit the list of favourite containers, and offers the file chooser that its Add
 * button uses. The list widget itself holds the working state: the constructor fills it, the
 * buttons change it, and favorites() reads it back. Cancel does not restore the list, so a caller
 * has to look at the dialog's result before taking the lines.
 */
#include "gui/core/OrganizeFavoritesDlg.h"

#include "gui/core/MessageBox.h"
#include "support/widgets/Tr.h"
#include "ui_OrganizeFavoritesDlg.h"

#include <QFileDialog>
#include <QPushButton>

namespace vx::gui {

QString chooseContainerFile(QWidget* parent, const QString& title) {
    QFileDialog dialog(parent, title);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The pattern is replaced after translation, so the lookup still uses the text with "*.*". As
    // a wildcard that would ask for a dot in the name; "*" also matches names without one.
    dialog.setNameFilters({vx::tr("Vaultex container (*.vxc)"),
                           vx::tr("All files (*.*)").replace(QLatin1String("*.*"), QLatin1String("*"))});
    dialog.setDefaultSuffix(QStringLiteral("vxc"));
    // The check for an empty selection protects front() below.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().front();
}

OrganizeFavoritesDlg::OrganizeFavoritesDlg(const std::vector<std::string>& favorites, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::OrganizeFavoritesDlg>()) {
    m_ui->setupUi(this);
    setWindowTitle(vx::tr("Organize favorites"));
    m_ui->favoritesGroup->setTitle(vx::tr("Favorites list"));
    m_ui->addButton->setText(vx::tr("Add..."));
    m_ui->removeButton->setText(vx::tr("Remove..."));
    m_ui->removeAllButton->setText(vx::tr("Remove all..."));
    m_ui->buttons->button(QDialogButtonBox::Ok)->setText(vx::tr("OK"));
    m_ui->buttons->button(QDialogButtonBox::Cancel)->setText(vx::tr("Cancel"));
    for (const auto& path : favorites) {
        m_ui->favoritesList->addItem(QString::fromStdString(path));
    }
    connect(m_ui->addButton, &QPushButton::clicked, this, [this] {
        const QString path = chooseContainerFile(this);
        if (!path.isEmpty()) {
            addPath(path);
        }
    });
    connect(m_ui->removeButton, &QPushButton::clicked, this, [this] { removeSelected(); });
    connect(m_ui->removeAllButton, &QPushButton::clicked, this, [this] { removeAll(); });
    connect(m_ui->buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defined here because the header only forward-declares the form class, and unique_ptr needs the
// complete type to delete it.
OrganizeFavoritesDlg::~OrganizeFavoritesDlg() = default;

void OrganizeFavoritesDlg::addPath(const QString& path) {
    m_ui->favoritesList->addItem(path);
}

void OrganizeFavoritesDlg::removeSelected() {
    const int row = m_ui->favoritesList->currentRow();
    // A list can have a current row that is not selected, so both are checked; nothing is asked
    // when no line is highlighted.
    if (row < 0 || m_ui->favoritesList->currentItem() == nullptr ||
        !m_ui->favoritesList->currentItem()->isSelected()) {
        return;
    }
    if (messageBoxFor(this, vx::tr("Are you sure?"), vx::tr("Warning"), mb::kYesNo | mb::kIconQuestion) ==
        mb::kIdYes) {
        // takeItem only detaches the item from the list and leaves its deletion to the caller.
        delete m_ui->favoritesList->takeItem(row);
    }
}

void OrganizeFavoritesDlg::removeAll() {
    if (messageBoxFor(this, vx::tr("Are you sure you want to clear favorites list?"), vx::tr("Warning"),
                      mb::kYesNo | mb::kIconWarning) == mb::kIdYes) {
        m_ui->favoritesList->clear();
    }
}

std::vector<std::string> OrganizeFavoritesDlg::favorites() const {
    std::vector<std::string> paths;
    for (int i = 0; i < m_ui->favoritesList->count(); ++i) {
        paths.push_back(m_ui->favoritesList->item(i)->text().toStdString());
    }
    return paths;
}

} // namespace vx::gui
