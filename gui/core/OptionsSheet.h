#pragma once

#include "app/core/Settings.h"
#include "gui/core/OptionsPages.h"
#include "support/widgets/IPageHandler.h"

#include <array>
#include <memory>

class QWidget;

namespace vx::support {
class PageSheet;
}

namespace vx::gui {

// The options pages, in sheet order.
enum OptionsPage { kGeneralPage = 0, kStartupPage, kSecurityPage, kHotKeysPage, kFlashDrivePage };

// The handler of the options sheet: every page edits a detached copy of the settings; OK
// validates and stores every page that was opened, copies the result into the settings and
// saves them. Cancel leaves the settings as they were.
class OptionsHandler : public support::PageHandlerBase {
public:
    OptionsHandler(Settings& settings, OptionsEnvironment environment);
    ~OptionsHandler() override;

    // Makes the five pages, in sheet order, and adds them to `sheet` (which takes them over).
    void addPages(support::PageSheet& sheet);

    void onInitPage(int page, QWidget* pageWindow) override;
    bool onLeavePage(int page, QWidget* pageWindow) override;
    bool onKillPage(int page, QWidget* pageWindow) override;
    bool onFinish() override;

    [[nodiscard]] const Settings& workingCopy() const { return m_copy; }

private:
    Settings& m_settings;
    OptionsEnvironment m_environment;
    Settings m_copy;
    // The pages (owned by the sheet) and which of them were shown and so filled.
    std::array<OptionsPageWidget*, 5> m_pages{};
    std::array<bool, 5> m_opened{};
};

// The options sheet in tab mode with its five pages, over `handler`; not yet shown.
[[nodiscard]] std::unique_ptr<support::PageSheet> createOptionsSheet(OptionsHandler& handler,
                                                                     QWidget* parent);

// Runs the options sheet over `settings`. True when the user confirmed with OK (the settings
// are then saved; the caller registers the hot keys again).
bool showOptions(QWidget* parent, Settings& settings, OptionsEnvironment environment = {});

} // namespace vx::gui
