#pragma once

#include "app/external/IPasswordKey.h"
#include "support/widgets/IPageHandler.h"
#include "support/widgets/PageSheet.h"

#include <QString>
#include <QWidget>
#include <array>
#include <memory>

class QPushButton;

namespace Ui {
class HeaderPathPage;
}

namespace vx::tools {

// A page of the header backup wizard over its Designer form: a labelled path with a browse
// button.
class HeaderPathPage final : public QWidget {
public:
    explicit HeaderPathPage(const QString& label);
    ~HeaderPathPage() override;

    [[nodiscard]] QString path() const;
    void setPath(const QString& path);
    [[nodiscard]] QPushButton* browseButton() const;

private:
    std::unique_ptr<Ui::HeaderPathPage> m_ui;
};

// "Backup container header..." and "Restore container header...": two pages (the container,
// then the header file) on a PageSheet wizard over the header backup core; this object is the
// sheet's page handler.
class HeaderBackupTask final : public support::PageHandlerBase {
public:
    enum Page { kContainerPage = 0, kHeaderPage = 1 };

    // `key` is the header backup pass phrase stretched (headerBackupKey()); not owned.
    HeaderBackupTask(QWidget* parent, bool backup, const engine::IPasswordKey& key);
    ~HeaderBackupTask() override;

    [[nodiscard]] support::PageSheet& sheet() { return *m_sheet; }
    [[nodiscard]] const QString& containerPath() const { return m_containerPath; }
    [[nodiscard]] const QString& headerPath() const { return m_headerPath; }

    void onInitPage(int page, QWidget* pageWindow) override;
    bool onLeavePage(int page, QWidget* pageWindow) override;
    bool onFinish() override;

private:
    void browse(int page);

    bool m_backup;
    const engine::IPasswordKey& m_key;
    QString m_containerPath;
    QString m_headerPath;
    std::unique_ptr<support::PageSheet> m_sheet;
    // The container page and the header page, owned by the sheet.
    std::array<HeaderPathPage*, 2> m_pages{};
};

// The commands: the restore asks its warning first; a finished wizard shows "Success".
// True when the wizard finished.
bool runHeaderBackupWizard(QWidget* parent);
bool runHeaderRestoreWizard(QWidget* parent);

} // namespace vx::tools
