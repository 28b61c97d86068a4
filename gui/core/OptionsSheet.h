#pragma once

#include "app/core/Settings.h"
#include "support/widgets/IPageHandler.h"

#include <QKeySequence>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace vx::support {
class PageSheet;
}

namespace vx::gui {

// What the options sheet needs from the program around it.
struct OptionsEnvironment {
    // Whether global hot keys can work in this session, and why not (platform/desktop's
    // GlobalHotKeys tells); the Hot keys page says so when they cannot.
    bool hotKeysAvailable = true;
    QString hotKeysUnavailableReason;
    // How this session measures the user's inactivity (platform/desktop's UserIdleTime tells);
    // the Security page says when it cannot, and what the logind hint gives where that is it.
    enum class IdleMeasure { Exact, LogindHint, None };
    IdleMeasure idleMeasure = IdleMeasure::Exact;
    // The container file chooser of "Add..." on the Startup page; empty when cancelled.
    std::function<QString(QWidget* owner)> chooseContainer;
};

// The options pages, in sheet order.
enum OptionsPage { kGeneralPage = 0, kStartupPage, kSecurityPage, kHotKeysPage, kFlashDrivePage };

// The handler of the options sheet: every page edits a detached copy of the settings; OK
// validates and stores every page that was opened, copies the result into the settings and
// saves them. Cancel leaves the settings as they were.
class OptionsHandler : public support::PageHandlerBase {
public:
    OptionsHandler(Settings& settings, OptionsEnvironment environment);
    ~OptionsHandler() override;

    void onInitPage(int page, QWidget* pageWindow) override;
    bool onLeavePage(int page, QWidget* pageWindow) override;
    bool onKillPage(int page, QWidget* pageWindow) override;
    bool onFinish() override;

    [[nodiscard]] const Settings& workingCopy() const { return m_copy; }

    // The hot-key control's form of an entry and back (key code and modifier flags as the
    // settings store them). An empty sequence when the key has no Qt key.
    [[nodiscard]] static QKeySequence keySequenceOf(std::uint16_t virtualKey, std::uint16_t flags);
    // False when the sequence is empty or its key cannot be a hot key.
    static bool hotKeyOf(const QKeySequence& sequence, std::uint16_t& virtualKey, std::uint16_t& flags);

private:
    void fill(int page, QWidget* window);
    // Writes the page's controls into the copy; false (focus on the culprit) when invalid.
    bool store(int page, QWidget* window, bool showProblems);
    void updateEnabling(int page, QWidget* window);

    Settings& m_settings;
    OptionsEnvironment m_environment;
    Settings m_copy;
    QWidget* m_pages[5] = {};
};

// The options sheet in tab mode with its five pages, over `handler`; not yet shown.
[[nodiscard]] std::unique_ptr<support::PageSheet> createOptionsSheet(OptionsHandler& handler,
                                                                     QWidget* parent);

// Runs the options sheet over `settings`. True when the user confirmed with OK (the settings
// are then saved; the caller registers the hot keys again).
bool showOptions(QWidget* parent, Settings& settings, OptionsEnvironment environment = {});

} // namespace vx::gui
