#pragma once

#include "platform/desktop/Drives.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class QFrame;
class QPushButton;
class QTableWidget;

namespace vx::gui {

// Lets the user pick one drive of a type (fixed drives unless told otherwise; the flash-drive
// command asks for removable ones). The list has the columns Disk, Label, Total, Free and
// File system (34/18/16/16/16 % of the width), Refresh fills it again, and the dialog grows
// from its first size with the grip in its corner.
class CSelectDriveDlg : public QDialog {
    Q_OBJECT
public:
    using DriveSource = std::function<QList<platform::VolumeFacts>(platform::DriveType)>;

    explicit CSelectDriveDlg(QWidget* parent = nullptr);

    // English title; translated when shown. Default "Disks".
    void setTitle(const QString& title);
    void setDriveType(platform::DriveType type);
    [[nodiscard]] platform::DriveType driveType() const { return m_type; }
    // Where the drives come from (the machine's mount table unless set).
    void setDriveSource(DriveSource source) { m_source = std::move(source); }

    // The drive chosen with OK.
    [[nodiscard]] std::optional<platform::VolumeFacts> selectedDrive() const { return m_selected; }
    [[nodiscard]] const QList<platform::VolumeFacts>& drives() const { return m_drives; }

    void refresh();
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void fitColumns();

    QString m_title;
    platform::DriveType m_type = platform::DriveType::Fixed;
    DriveSource m_source;
    QList<platform::VolumeFacts> m_drives;
    std::optional<platform::VolumeFacts> m_selected;
    QTableWidget* m_list = nullptr;
    QFrame* m_separator = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_measured = false;
};

} // namespace vx::gui
