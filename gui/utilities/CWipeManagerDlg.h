#pragma once

#include "app/utilities/WipeEngine.h"
#include "gui/utilities/ToolDialogHelpers.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace Ui {
class CWipeManagerDlg;
}

namespace vx::gui {

// "Wipe manager": collects files and folders (buttons or dropped) and destroys them: every
// file overwritten in 35 passes and deleted, then the folders. Paths that could not be
// deleted come back into the list with "Some files could not be wiped".
class CWipeManagerDlg : public ToolDialog {
    Q_OBJECT
public:
    explicit CWipeManagerDlg(QWidget* parent = nullptr);
    ~CWipeManagerDlg() override;

    // Imports paths as a drop does: a folder brings every file of its tree, then itself.
    void importPaths(const QStringList& paths);
    void removeSelected();
    void clearList();
    void wipe();

    [[nodiscard]] const std::vector<utilities::WipeEntry>& entries() const { return m_entries; }

    // Tests answer the file and folder choosers here.
    std::function<QString(QWidget*)> chooseFile;
    std::function<QString(QWidget*)> chooseFolder;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addRow(const utilities::WipeEntry& entry);
    void rebuildRows();
    void fitColumns();
    void updateButtons();

    std::unique_ptr<Ui::CWipeManagerDlg> m_ui;
    std::vector<utilities::WipeEntry> m_entries;
};

} // namespace vx::gui
