#pragma once

#include "app/external/IDriveControl.h"
#include "app/tools/CreationSequence.h"
#include "gui/tools/CreationPages.h"
#include "support/widgets/IPageHandler.h"
#include "support/widgets/PageSheet.h"

#include <QString>
#include <memory>

namespace vx::gui {
class Settings;
}

namespace vx::tools {

// The container creation wizard: four pages (CreationPages.h) on a PageSheet wizard, filling
// CreationSettings page by page and checking each, and the creation sequence in the task
// runner on Finish. This object is the sheet's page handler.
class CreationWizard final : public support::PageHandlerBase {
public:
    enum Page { kLocation = 0, kSecurity = 1, kOptions = 2, kFileSystem = 3 };

    // errorText gives the engine's text for its last error (shown after a failed mount).
    CreationWizard(QWidget* parent, engine::IDriveControl& engine, gui::Settings& settings,
                   const FlashDrive* flashDrive = nullptr, CreationRun::ErrorText errorText = {});
    ~CreationWizard() override;

    [[nodiscard]] support::PageSheet& sheet() { return *m_sheet; }
    [[nodiscard]] CreationSettings& settings() { return m_settings; }

    void onInitPage(int page, QWidget* pageWindow) override;
    bool onActivatePage(int page, QWidget* pageWindow) override;
    bool onLeavePage(int page, QWidget* pageWindow) override;
    bool onFinish() override;

    // The creation sequence in the task runner; false leaves the wizard open.
    bool runCreation(QWidget* owner);

private:
    engine::IDriveControl& m_engine;
    gui::Settings& m_appSettings;
    std::unique_ptr<FlashDrive> m_flash;
    CreationRun::ErrorText m_errorText;
    CreationSettings m_settings;
    std::unique_ptr<support::PageSheet> m_sheet;
    // The pages, owned by the sheet.
    CreationLocationPage* m_location = nullptr;
    CreationSecurityPage* m_security = nullptr;
    CreationOptionsPage* m_options = nullptr;
    CreationFileSystemPage* m_fileSystem = nullptr;
};

// "Create container..." (flashDrive null) and "Create flash drive container...". True unless
// cancelled.
bool runCreationWizard(QWidget* parent, engine::IDriveControl& engine, gui::Settings& settings,
                       const FlashDrive* flashDrive = nullptr, CreationRun::ErrorText errorText = {});

} // namespace vx::tools
