/*
 * Runs the options dialog over a private copy of the settings. The sheet calls the handler back:
 * the first showing of a page loads it from the copy, leaving it writes its controls back, and
 * finishing gathers the opened pages once more before the copy replaces the real settings and is
 * saved. Until then the caller's settings stay untouched. The pages must have been added to the
 * sheet before a callback arrives, because the callbacks look them up by index.
 */
#include "gui/core/OptionsSheet.h"

#include "gui/core/MessageBox.h"
#include "support/widgets/GuiThread.h"
#include "support/widgets/PageSheet.h"
#include "support/widgets/Tr.h"

#include <QApplication>
#include <QFileDialog>
#include <QIcon>
#include <QStyle>

namespace vx::gui {
namespace {

QString containerFilter() {
    return vx::tr("Vaultex container (*.vxc)") + QStringLiteral(";;") + vx::tr("All files (*)");
}

// Tries the name, then its symbolic form, then the style's own icon: "system-run",
// "system-run-symbolic", and last the play icon.
QIcon pageIcon(const char* themeName, QStyle::StandardPixmap fallback) {
    // Some themes carry only the symbolic form of an icon.
    const QString name = QString::fromLatin1(themeName);
    return QIcon::fromTheme(name, QIcon::fromTheme(name + QStringLiteral("-symbolic"),
                                                   QApplication::style()->standardIcon(fallback)));
}

} // namespace

OptionsHandler::OptionsHandler(Settings& settings, OptionsEnvironment environment)
    : m_settings(settings), m_environment(std::move(environment)) {
    m_copy.copyFrom(settings);
    // The default chooser must be in place before addPages, which hands it to the Startup page.
    if (!m_environment.chooseContainer) {
        m_environment.chooseContainer = [](QWidget* owner) {
            return QFileDialog::getOpenFileName(owner, QString(), QString(), containerFilter());
        };
    }
}

OptionsHandler::~OptionsHandler() = default;

void OptionsHandler::addPages(support::PageSheet& sheet) {
    m_pages[kGeneralPage] = new OptionsGeneralPage;
    m_pages[kStartupPage] = new OptionsStartupPage(m_environment.chooseContainer);
    m_pages[kSecurityPage] = new OptionsSecurityPage(m_environment.idleMeasure);
    m_pages[kHotKeysPage] =
        new OptionsHotKeysPage(m_environment.hotKeysAvailable, m_environment.hotKeysUnavailableReason);
    m_pages[kFlashDrivePage] = new OptionsFlashDrivePage;
    const struct {
        const char* title;
        QIcon icon;
    } looks[] = {
        {"General", pageIcon("preferences-system", QStyle::SP_ComputerIcon)},
        {"Startup", pageIcon("system-run", QStyle::SP_MediaPlay)},
        {"Security", pageIcon("security-high", QStyle::SP_MessageBoxWarning)},
        {"Hot keys", pageIcon("preferences-desktop-keyboard-shortcuts", QStyle::SP_DesktopIcon)},
        {"Flash drive", pageIcon("drive-removable-media", QStyle::SP_DriveFDIcon)},
    };
    // The page number indexes both arrays, so looks must keep the order of the OptionsPage enum.
    for (int page = kGeneralPage; page <= kFlashDrivePage; ++page) {
        sheet.addPage(m_pages[page], vx::tr(looks[page].title), page, looks[page].icon);
    }
}

void OptionsHandler::onInitPage(int page, QWidget* /*pageWindow*/) {
    m_pages[page]->load(m_copy);
    // Marks the controls as filled, which lets onFinish read them.
    m_opened[page] = true;
}

bool OptionsHandler::onLeavePage(int page, QWidget* /*pageWindow*/) {
    return m_pages[page]->save(m_copy, true);
}

// Switching tabs keeps what was entered (and stops at an invalid period there and then), so
// that OK on another tab does not lose it.
bool OptionsHandler::onKillPage(int page, QWidget* /*pageWindow*/) {
    return m_pages[page]->save(m_copy, true);
}

bool OptionsHandler::onFinish() {
    for (int page = kGeneralPage; page <= kFlashDrivePage; ++page) {
        // A page that was not opened still holds its form's initial control values; saving it
        // would overwrite real settings with them. Problems are not shown here, so an invalid
        // entry only keeps the sheet from finishing.
        if (m_opened[page] && !m_pages[page]->save(m_copy, false)) {
            return false;
        }
    }
    // Reached only when the opened pages all stored their entries, so a refused OK leaves the
    // caller's settings as they were.
    m_settings.copyFrom(m_copy);
    // Saving applies the protection of favourites and startups through the service.
    if (!runOffGuiThread(quietWork(), [&settings = m_settings] { return settings.save(); })) {
        const auto& problem = m_settings.problem();
        showError(nullptr, vx::tr("The settings could not be saved:\n%1")
                               .arg(problem ? QString::fromStdString(problem->path + ": " + problem->detail)
                                            : QString()));
    }
    return true;
}

std::unique_ptr<support::PageSheet> createOptionsSheet(OptionsHandler& handler, QWidget* parent) {
    auto sheet = std::make_unique<support::PageSheet>(&handler, /*wizard=*/false, vx::tr("Options"), parent);
    sheet->setObjectName(QStringLiteral("optionsSheet"));
    handler.addPages(*sheet);
    // Wide enough for the five tabs and the longer German texts side by side.
    sheet->setMinimumSize(sheet->sizeHint().expandedTo(QSize(660, 460)));
    return sheet;
}

bool showOptions(QWidget* parent, Settings& settings, OptionsEnvironment environment) {
    // The sheet keeps a pointer to the handler, so the handler is declared first and destroyed
    // last.
    OptionsHandler handler(settings, std::move(environment));
    const auto sheet = createOptionsSheet(handler, parent);
    return sheet->run() == QDialog::Accepted;
}

} // namespace vx::gui
