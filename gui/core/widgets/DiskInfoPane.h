#pragma once

#include "gui/core/DiskList.h"

#include <QWidget>

namespace vx::gui {

// The info tile of the selected disk: "Disk E:", a pie of used (blue) and free space, the
// sizes, the cipher, the file system and the access.
class DiskInfoPane : public QWidget {
    Q_OBJECT
public:
    explicit DiskInfoPane(QWidget* parent = nullptr);

    void showDisk(const DiskRow& disk);
    void clear();
    [[nodiscard]] bool isShowingDisk() const { return m_shown; }
    [[nodiscard]] QString fileSystem() const { return m_fileSystem; }
    [[nodiscard]] qint64 totalBytes() const { return m_total; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_shown = false;
    QString m_name;
    QString m_fileSystem;
    qint64 m_total = 0;
    qint64 m_free = 0;
    std::uint32_t m_cipher = 0;
    bool m_readOnly = false;
};

} // namespace vx::gui
