#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QLabel;
class QPushButton;
class QTreeView;

namespace vx::support {

// Chooses a folder of the file system. Before use: the folder to preselect, a root folder
// (the tree shows only it and what is below it) and a title (default "Open"), all optional.
// "Create..." makes a new folder below the selected one.
class FolderBrowser {
public:
    void setFolder(const QString& folder) { m_folder = folder; }
    void setRoot(const QString& root) { m_root = root; }
    void setTitle(const QString& title) { m_title = title; }

    // True with folder() set when the user confirms an existing folder.
    bool browse(QWidget* owner);
    [[nodiscard]] QString folder() const { return m_folder; }

private:
    QString m_folder;
    QString m_root;
    QString m_title;
};

// The dialog behind FolderBrowser (object names for tests: "folderTree", "createButton",
// "okButton", "cancelButton").
class FolderBrowserDialog final : public QDialog {
    Q_OBJECT
public:
    FolderBrowserDialog(const QString& title, const QString& root, const QString& folder, QWidget* owner);

    [[nodiscard]] QString selected() const { return m_selected; }
    void select(const QString& path);
    // What "Create...": asks for the name and makes the folder. Returns the new folder's path,
    // empty when nothing was made.
    QString createFolder();

private:
    void onSelectionChanged();

    QFileSystemModel* m_model;
    QTreeView* m_tree;
    QPushButton* m_create;
    QPushButton* m_ok;
    QString m_selected;
};

// Whether name is one plain folder name that can be made below another folder.
[[nodiscard]] bool isPlainFolderName(const QString& name);

} // namespace vx::support
