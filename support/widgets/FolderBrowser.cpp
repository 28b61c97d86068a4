/*
 * Lets the user pick an existing folder from a tree, or make a new one on the way. FolderBrowser
 * holds the settings and the result, and browse() runs a FolderBrowserDialog with them. Inside the
 * dialog every change of the current tree entry goes through onSelectionChanged, which keeps
 * m_selected and the two buttons in step; OK and folder creation both work from m_selected.
 */
#include "support/widgets/FolderBrowser.h"

#include "support/widgets/InputBox.h"
#include "support/widgets/Tr.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace vx::support {

// A slash would lead into another folder, and a zero character would end the name early in system
// calls. Trimming serves only the test for blank names, so spaces around a name are kept.
bool isPlainFolderName(const QString& name) {
    return !name.trimmed().isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

FolderBrowserDialog::FolderBrowserDialog(const QString& title, const QString& root, const QString& folder,
                                         QWidget* owner)
    : QDialog(owner), m_model(new QFileSystemModel(this)), m_tree(new QTreeView(this)),
      m_create(new QPushButton(vx::tr("Create..."), this)), m_ok(new QPushButton(vx::tr("OK"), this)) {
    setObjectName(QStringLiteral("folderBrowser"));
    setWindowTitle(title.isEmpty() ? vx::tr("Open") : title);
    auto* heading = new QLabel(windowTitle(), this);
    heading->setObjectName(QStringLiteral("folderTitle"));
    heading->setWordWrap(true);
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    // The model is read-only by default, which blocks changes made through it.
    m_model->setReadOnly(false);
    const QString rootPath = root.isEmpty() ? QDir::rootPath() : QDir::cleanPath(root);
    m_model->setRootPath(rootPath);

    m_tree->setObjectName(QStringLiteral("folderTree"));
    m_tree->setModel(m_model);
    // Without a root the invalid index shows the model's top level; otherwise the tree starts with
    // what is inside the root folder.
    m_tree->setRootIndex(root.isEmpty() ? QModelIndex() : m_model->index(rootPath));
    // Column 0 holds the name; size, type and date are hidden.
    for (int column = 1; column < m_model->columnCount(); ++column) {
        m_tree->hideColumn(column);
    }
    m_tree->header()->hide();
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);

    m_create->setObjectName(QStringLiteral("createButton"));
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(vx::tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_tree, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(m_create);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    resize(420, 460);

    // Has to follow setModel, which gives the tree its selection model.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &FolderBrowserDialog::onSelectionChanged);
    connect(m_create, &QPushButton::clicked, this, &FolderBrowserDialog::createFolder);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        // Looks at the disk again, as the folder may have been removed since it was selected.
        if (QFileInfo(m_selected).isDir()) {
            accept();
        }
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    select(folder);
    // Called directly because no signal comes when the folder is empty or not found, and the
    // buttons would then stay enabled with nothing selected.
    onSelectionChanged();
}

// An empty path or one the model does not know leaves the selection as it is.
void FolderBrowserDialog::select(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    const QModelIndex index = m_model->index(QDir::cleanPath(path));
    if (index.isValid()) {
        m_tree->setCurrentIndex(index);
        m_tree->scrollTo(index);
        m_tree->expand(index.parent());
    }
}

void FolderBrowserDialog::onSelectionChanged() {
    const QModelIndex index = m_tree->currentIndex();
    m_selected = index.isValid() ? m_model->filePath(index) : QString();
    const bool exists = !m_selected.isEmpty() && QFileInfo(m_selected).isDir();
    m_ok->setEnabled(exists);
    m_create->setEnabled(exists);
}

QString FolderBrowserDialog::createFolder() {
    InputBox ask(vx::tr("Enter new folder name"), {}, this);
    const bool confirmed = ask.run() == InputBox::kOk;
    const QString name = ask.text();
    QString made;
    if (confirmed && !name.isEmpty()) {
        // Kept in a copy, since selecting the new folder below replaces m_selected.
        const QString below = m_selected;
        if (!isPlainFolderName(name)) {
            QMessageBox::warning(
                this, vx::tr("Error"),
                vx::tr("Cannot create folder \"%1\": %2").arg(name, vx::tr("Invalid folder name")));
        } else if (const QString path = QDir(below).filePath(name); !QDir(below).mkdir(name)) {
            // mkdir returns only success or failure, so the reason is worked out afterwards: if
            // the path exists, that is the reason given, and any other failure is shown as denied
            // access.
            const QString why =
                QFileInfo::exists(path) ? vx::tr("It already exists") : vx::tr("Access denied");
            QMessageBox::warning(this, vx::tr("Error"),
                                 vx::tr("Cannot create folder \"%1\": %2").arg(path, why));
        } else {
            made = path;
            const QModelIndex parent = m_model->index(below);
            m_tree->collapse(parent);
            m_tree->expand(parent);
            select(made);
            // Brings m_selected and the buttons up to date even if select changed nothing and no
            // signal was sent.
            onSelectionChanged();
        }
    }
    m_tree->setFocus();
    return made;
}

// Cancelling, or a folder that vanished in the meantime, leaves m_folder untouched. After success
// it holds the choice, which the next browse preselects.
bool FolderBrowser::browse(QWidget* owner) {
    FolderBrowserDialog dialog(m_title, m_root, m_folder, owner);
    if (dialog.exec() != QDialog::Accepted || !QFileInfo(dialog.selected()).isDir()) {
        return false;
    }
    m_folder = dialog.selected();
    return true;
}

} // namespace vx::support
