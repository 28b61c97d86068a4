#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class OrganizeFavoritesDlg;
}

namespace vx::gui {

// "Organize favorites": the favourites in order, with Add (no duplicate check, as the list
// is the user's to arrange), Remove and Remove all; OK hands back the lines in order.
class OrganizeFavoritesDlg : public QDialog {
    Q_OBJECT
public:
    explicit OrganizeFavoritesDlg(const std::vector<std::string>& favorites, QWidget* parent = nullptr);
    ~OrganizeFavoritesDlg() override;

    [[nodiscard]] std::vector<std::string> favorites() const;
    [[nodiscard]] Ui::OrganizeFavoritesDlg& controls() { return *m_ui; }

    // The buttons' work (the tests call them; the file dialog of add is skipped with a path).
    void addPath(const QString& path);
    void removeSelected();
    void removeAll();

private:
    std::unique_ptr<Ui::OrganizeFavoritesDlg> m_ui;
};

// The container file-open dialog: "Vaultex container (*.vxc)" and "All files"; an existing
// file; the current directory stays as it is. Empty when cancelled.
[[nodiscard]] QString chooseContainerFile(QWidget* parent, const QString& title = QString());

} // namespace vx::gui
