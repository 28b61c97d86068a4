#include "gui/core/OptionsSheet.h"

#include "gui/core/DialogHelpers.h"
#include "gui/core/MessageBox.h"
#include "support/widgets/PageSheet.h"
#include "support/widgets/Tr.h"
#include "ui_OptionsFlashDrivePage.h"
#include "ui_OptionsGeneralPage.h"
#include "ui_OptionsHotKeysPage.h"
#include "ui_OptionsSecurityPage.h"
#include "ui_OptionsStartupPage.h"

#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <array>

namespace vx::gui {
namespace {

constexpr const char* kMsgInvalidPeriod = "Invalid auto unmount period";

template <typename T> T* control(QWidget* page, const char* name) {
    return page->findChild<T*>(QString::fromLatin1(name));
}

void tip(QWidget* page, const char* name, const char* text) {
    support::PageSheet::setToolTip(control<QWidget>(page, name), vx::tr(text));
}

// Program key codes that are not their own character, and their Qt keys.
struct KeyName {
    std::uint16_t virtualKey;
    int qtKey;
};
constexpr std::array<KeyName, 16> kNamedKeys{{
    {0x08, Qt::Key_Backspace},
    {0x09, Qt::Key_Tab},
    {0x0D, Qt::Key_Return},
    {0x1B, Qt::Key_Escape},
    {0x20, Qt::Key_Space},
    {0x21, Qt::Key_PageUp},
    {0x22, Qt::Key_PageDown},
    {0x23, Qt::Key_End},
    {0x24, Qt::Key_Home},
    {0x25, Qt::Key_Left},
    {0x26, Qt::Key_Up},
    {0x27, Qt::Key_Right},
    {0x28, Qt::Key_Down},
    {0x2D, Qt::Key_Insert},
    {0x2E, Qt::Key_Delete},
    {0x13, Qt::Key_Pause},
}};

int qtKeyOf(std::uint16_t virtualKey) {
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) {
        return virtualKey; // Qt's keys for letters and digits are their upper-case codes
    }
    if (virtualKey >= 0x70 && virtualKey <= 0x87) {
        return Qt::Key_F1 + (virtualKey - 0x70);
    }
    for (const KeyName& named : kNamedKeys) {
        if (named.virtualKey == virtualKey) {
            return named.qtKey;
        }
    }
    return 0;
}

std::uint16_t virtualKeyOf(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) {
        return static_cast<std::uint16_t>(qtKey);
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
        return static_cast<std::uint16_t>(0x70 + (qtKey - Qt::Key_F1));
    }
    for (const KeyName& named : kNamedKeys) {
        if (named.qtKey == qtKey) {
            return named.virtualKey;
        }
    }
    return 0;
}

QString containerFilter() {
    return vx::tr("Vaultex container (*.vxc)") + QStringLiteral(";;") + vx::tr("All files (*)");
}

QIcon pageIcon(const char* themeName, QStyle::StandardPixmap fallback) {
    // Some themes carry only the symbolic form of an icon.
    const QString name = QString::fromLatin1(themeName);
    return QIcon::fromTheme(name, QIcon::fromTheme(name + QStringLiteral("-symbolic"),
                                                   QApplication::style()->standardIcon(fallback)));
}

// The Security page's note on how inactivity is measured: nothing where it is exact (X11),
// the logind hint's delay where that is the source, and that it cannot be measured at all
// where nothing answers (then automatic unmounting never happens).
void showIdleMeasure(QLabel* label, OptionsEnvironment::IdleMeasure measure) {
    switch (measure) {
    case OptionsEnvironment::IdleMeasure::Exact:
        label->hide();
        return;
    case OptionsEnvironment::IdleMeasure::LogindHint:
        label->setText(
            vx::tr("This desktop reports inactivity only once its own idle delay has passed (the "
                   "delay before the screen blanks): containers are unmounted that much later than "
                   "the period set here, and never while that delay is turned off."));
        label->setStyleSheet(QString());
        break;
    case OptionsEnvironment::IdleMeasure::None:
        label->setText(vx::tr("User inactivity cannot be measured on this desktop, so containers are not "
                              "unmounted automatically."));
        label->setStyleSheet(QStringLiteral("color: #8b0000;"));
        break;
    }
    label->show();
}

} // namespace

QKeySequence OptionsHandler::keySequenceOf(std::uint16_t virtualKey, std::uint16_t flags) {
    const int key = qtKeyOf(virtualKey);
    if (key == 0) {
        return {};
    }
    int modifiers = 0;
    modifiers |= (flags & kHotKeyShift) != 0 ? int(Qt::ShiftModifier) : 0;
    modifiers |= (flags & kHotKeyControl) != 0 ? int(Qt::ControlModifier) : 0;
    modifiers |= (flags & kHotKeyAlt) != 0 ? int(Qt::AltModifier) : 0;
    modifiers |= (flags & kHotKeyExtended) != 0 ? int(Qt::MetaModifier) : 0;
    return QKeySequence(QKeyCombination::fromCombined(key | modifiers));
}

bool OptionsHandler::hotKeyOf(const QKeySequence& sequence, std::uint16_t& virtualKey, std::uint16_t& flags) {
    if (sequence.isEmpty()) {
        return false;
    }
    const QKeyCombination combination = sequence[0];
    const std::uint16_t key = virtualKeyOf(combination.key());
    if (key == 0) {
        return false;
    }
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    unsigned bits = 0;
    bits |= modifiers.testFlag(Qt::ShiftModifier) ? kHotKeyShift : 0U;
    bits |= modifiers.testFlag(Qt::ControlModifier) ? kHotKeyControl : 0U;
    bits |= modifiers.testFlag(Qt::AltModifier) ? kHotKeyAlt : 0U;
    bits |= modifiers.testFlag(Qt::MetaModifier) ? kHotKeyExtended : 0U;
    virtualKey = key;
    flags = static_cast<std::uint16_t>(bits);
    return true;
}

OptionsHandler::OptionsHandler(Settings& settings, OptionsEnvironment environment)
    : m_settings(settings), m_environment(std::move(environment)) {
    m_copy.copyFrom(settings);
    if (!m_environment.chooseContainer) {
        m_environment.chooseContainer = [](QWidget* owner) {
            return QFileDialog::getOpenFileName(owner, QString(), QString(), containerFilter());
        };
    }
}

OptionsHandler::~OptionsHandler() = default;

void OptionsHandler::onInitPage(int page, QWidget* window) {
    m_pages[page] = window;
    fill(page, window);
    updateEnabling(page, window);
}

void OptionsHandler::fill(int page, QWidget* w) {
    switch (page) {
    case kGeneralPage:
        control<QCheckBox>(w, "minimizeOnCloseCheck")->setChecked(m_copy.minimizeOnClose);
        control<QCheckBox>(w, "autoAddFavoriteCheck")->setChecked(m_copy.autoAddFavorite);
        control<QCheckBox>(w, "protectContainersCheck")->setChecked(m_copy.protectContainers);
        control<QCheckBox>(w, "checkForUpdatesCheck")->setChecked(m_copy.checkForUpdates);
        tip(w, "minimizeOnCloseCheck", "Minimize Vaultex when close button pressed");
        tip(w, "autoAddFavoriteCheck", "Automatically add newly created containers to favorites list");
        tip(w, "protectContainersCheck",
            "Protect favorite and startup containers from deletion. (Recommended option)");
        break;
    case kStartupPage: {
        control<QCheckBox>(w, "runAtLogonCheck")->setChecked(m_copy.runAtLogon);
        auto* list = control<QListWidget>(w, "startupList");
        for (const std::string& path : m_copy.startups) {
            list->addItem(QFile::decodeName(path.c_str()));
        }
        tip(w, "runAtLogonCheck", "Run Vaultex when you log in");
        tip(w, "addStartupButton", "Add container to startup list");
        tip(w, "removeStartupButton", "Remove container from startup list");
        tip(w, "removeAllStartupButton", "Remove all containers from startup list");
        tip(w, "startupList",
            "Startup list. Contains containers that will be mounted automatically when you log in");
        QObject::connect(control<QCheckBox>(w, "runAtLogonCheck"), &QCheckBox::toggled, w,
                         [this, w] { updateEnabling(kStartupPage, w); });
        QObject::connect(control<QPushButton>(w, "addStartupButton"), &QPushButton::clicked, w,
                         [this, w, list] {
                             const QString path = m_environment.chooseContainer(w);
                             if (!path.isEmpty()) {
                                 list->addItem(path);
                             }
                         });
        QObject::connect(control<QPushButton>(w, "removeStartupButton"), &QPushButton::clicked, w, [w, list] {
            const QList<QListWidgetItem*> selected = list->selectedItems();
            if (selected.isEmpty() || messageBoxFor(w, vx::tr("Are you sure?"), vx::tr("Warning"),
                                                    mb::kYesNo | mb::kIconQuestion) != mb::kIdYes) {
                return;
            }
            qDeleteAll(selected);
        });
        QObject::connect(
            control<QPushButton>(w, "removeAllStartupButton"), &QPushButton::clicked, w, [w, list] {
                if (list->count() == 0 || messageBoxFor(w, vx::tr("Are you sure?"), vx::tr("Warning"),
                                                        mb::kYesNo | mb::kIconQuestion) != mb::kIdYes) {
                    return;
                }
                list->clear();
            });
        break;
    }
    case kSecurityPage:
        control<QCheckBox>(w, "secretKeyfilesCheck")->setChecked(m_copy.allowSecretKeyFiles);
        control<QCheckBox>(w, "weakPasswordsCheck")->setChecked(m_copy.allowWeakPasswords);
        control<QCheckBox>(w, "autoUnmountCheck")->setChecked(m_copy.autoUnmount);
        control<QLineEdit>(w, "periodEdit")->setText(QString::number(m_copy.autoUnmountIdlePeriod));
        tip(w, "secretKeyfilesCheck", "Use security keyfiles to add more protection to containers");
        tip(w, "weakPasswordsCheck", "Disable checking of weak passwords");
        tip(w, "autoUnmountCheck", "Automatically unmount containers when user is inactive");
        tip(w, "periodEdit", "Inactivity period, in minutes");
        QObject::connect(control<QCheckBox>(w, "autoUnmountCheck"), &QCheckBox::toggled, w,
                         [this, w] { updateEnabling(kSecurityPage, w); });
        showIdleMeasure(control<QLabel>(w, "idleUnavailableLabel"), m_environment.idleMeasure);
        break;
    case kHotKeysPage: {
        const std::pair<const char*, const char*> rows[] = {
            {kHotKeyUnmountAll, "unmountAll"}, {kHotKeyUnmountAllForcibly, "unmountAllForcibly"}};
        for (const auto& [name, prefix] : rows) {
            const QString base = QString::fromLatin1(prefix);
            auto* check = w->findChild<QCheckBox*>(base + QStringLiteral("Check"));
            auto* key = w->findChild<QKeySequenceEdit*>(base + QStringLiteral("Key"));
            if (const HotKeyEntry* entry = m_copy.findHotKey(name)) {
                check->setChecked(entry->enabled);
                key->setKeySequence(keySequenceOf(entry->virtualKey, entry->flags));
            }
            QObject::connect(check, &QCheckBox::toggled, w, [this, w] { updateEnabling(kHotKeysPage, w); });
        }
        tip(w, "unmountAllCheck", "Enable hot key to unmount all containers");
        tip(w, "unmountAllKey", "Assign hot key combination to unmount all containers");
        tip(w, "unmountAllForciblyCheck", "Enable hot key to unmount all containers forcibly");
        tip(w, "unmountAllForciblyKey", "Assign hot key combination to unmount all containers forcibly");
        auto* unavailable = control<QLabel>(w, "hotKeysUnavailableLabel");
        if (m_environment.hotKeysAvailable) {
            unavailable->hide();
        } else {
            QString text =
                vx::tr("Global hot keys are not available in this session, so these keys do nothing "
                       "until you log in to an X11 session.");
            if (!m_environment.hotKeysUnavailableReason.isEmpty()) {
                text += QStringLiteral(" (") + m_environment.hotKeysUnavailableReason + QStringLiteral(")");
            }
            unavailable->setText(text);
            unavailable->setStyleSheet(QStringLiteral("color: #8b0000;"));
            unavailable->show();
        }
        break;
    }
    case kFlashDrivePage:
        control<QCheckBox>(w, "scanFlashDriveCheck")->setChecked(m_copy.scanFlashDrive);
        break;
    default:
        break;
    }
}

void OptionsHandler::updateEnabling(int page, QWidget* w) {
    switch (page) {
    case kStartupPage: {
        const bool on = control<QCheckBox>(w, "runAtLogonCheck")->isChecked();
        for (const char* name : {"startupGroup", "startupList", "addStartupButton", "removeStartupButton",
                                 "removeAllStartupButton"}) {
            control<QWidget>(w, name)->setEnabled(on);
        }
        break;
    }
    case kSecurityPage: {
        const bool on = control<QCheckBox>(w, "autoUnmountCheck")->isChecked();
        control<QWidget>(w, "periodEdit")->setEnabled(on);
        control<QWidget>(w, "periodLabel")->setEnabled(on);
        break;
    }
    case kHotKeysPage:
        control<QWidget>(w, "unmountAllKey")
            ->setEnabled(control<QCheckBox>(w, "unmountAllCheck")->isChecked());
        control<QWidget>(w, "unmountAllForciblyKey")
            ->setEnabled(control<QCheckBox>(w, "unmountAllForciblyCheck")->isChecked());
        break;
    default:
        break;
    }
}

bool OptionsHandler::store(int page, QWidget* w, bool showProblems) {
    switch (page) {
    case kGeneralPage:
        m_copy.minimizeOnClose = control<QCheckBox>(w, "minimizeOnCloseCheck")->isChecked();
        m_copy.autoAddFavorite = control<QCheckBox>(w, "autoAddFavoriteCheck")->isChecked();
        m_copy.protectContainers = control<QCheckBox>(w, "protectContainersCheck")->isChecked();
        m_copy.checkForUpdates = control<QCheckBox>(w, "checkForUpdatesCheck")->isChecked();
        return true;
    case kStartupPage: {
        m_copy.runAtLogon = control<QCheckBox>(w, "runAtLogonCheck")->isChecked();
        m_copy.startups.clear();
        auto* list = control<QListWidget>(w, "startupList");
        for (int row = 0; row < list->count(); ++row) {
            (void)m_copy.addStartup(localPath(list->item(row)->text()));
        }
        return true;
    }
    case kSecurityPage: {
        m_copy.allowSecretKeyFiles = control<QCheckBox>(w, "secretKeyfilesCheck")->isChecked();
        m_copy.allowWeakPasswords = control<QCheckBox>(w, "weakPasswordsCheck")->isChecked();
        m_copy.autoUnmount = control<QCheckBox>(w, "autoUnmountCheck")->isChecked();
        auto* period = control<QLineEdit>(w, "periodEdit");
        bool readable = false;
        const int minutes = period->text().trimmed().toInt(&readable);
        m_copy.autoUnmountIdlePeriod = readable ? minutes : 0;
        if (m_copy.autoUnmount && m_copy.autoUnmountIdlePeriod <= 0) {
            if (showProblems) {
                showError(w, vx::tr(kMsgInvalidPeriod));
                period->setFocus();
                period->selectAll();
            }
            return false;
        }
        return true;
    }
    case kHotKeysPage: {
        const std::pair<const char*, const char*> rows[] = {
            {kHotKeyUnmountAll, "unmountAll"}, {kHotKeyUnmountAllForcibly, "unmountAllForcibly"}};
        for (const auto& [name, prefix] : rows) {
            HotKeyEntry* entry = m_copy.findHotKey(name);
            if (entry == nullptr) {
                continue;
            }
            const QString base = QString::fromLatin1(prefix);
            entry->enabled = w->findChild<QCheckBox*>(base + QStringLiteral("Check"))->isChecked();
            std::uint16_t key = 0;
            std::uint16_t flags = 0;
            // A cleared or unusable combination keeps the key the entry had.
            if (hotKeyOf(w->findChild<QKeySequenceEdit*>(base + QStringLiteral("Key"))->keySequence(), key,
                         flags)) {
                entry->virtualKey = key;
                entry->flags = flags;
            }
        }
        return true;
    }
    case kFlashDrivePage:
        m_copy.scanFlashDrive = control<QCheckBox>(w, "scanFlashDriveCheck")->isChecked();
        return true;
    default:
        return true;
    }
}

bool OptionsHandler::onLeavePage(int page, QWidget* window) {
    return store(page, window, true);
}

// Switching tabs keeps what was entered (and stops at an invalid period there and then), so
// that OK on another tab does not lose it.
bool OptionsHandler::onKillPage(int page, QWidget* window) {
    return store(page, window, true);
}

bool OptionsHandler::onFinish() {
    for (int page = kGeneralPage; page <= kFlashDrivePage; ++page) {
        if (m_pages[page] != nullptr && !store(page, m_pages[page], false)) {
            return false;
        }
    }
    m_settings.copyFrom(m_copy);
    if (!m_settings.save()) {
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
    auto addPage = [&sheet](auto form, const char* title, const QIcon& icon) {
        auto* page = new QWidget;
        form->setupUi(page);
        translateDialog(page);
        sheet->addPage(page, vx::tr(title), -1, icon);
    };
    addPage(std::make_unique<Ui::OptionsGeneralPage>(), "General",
            pageIcon("preferences-system", QStyle::SP_ComputerIcon));
    addPage(std::make_unique<Ui::OptionsStartupPage>(), "Startup",
            pageIcon("system-run", QStyle::SP_MediaPlay));
    addPage(std::make_unique<Ui::OptionsSecurityPage>(), "Security",
            pageIcon("security-high", QStyle::SP_MessageBoxWarning));
    addPage(std::make_unique<Ui::OptionsHotKeysPage>(), "Hot keys",
            pageIcon("preferences-desktop-keyboard-shortcuts", QStyle::SP_DesktopIcon));
    addPage(std::make_unique<Ui::OptionsFlashDrivePage>(), "Flash drive",
            pageIcon("drive-removable-media", QStyle::SP_DriveFDIcon));
    // Wide enough for the five tabs and the longer German texts side by side.
    sheet->setMinimumSize(sheet->sizeHint().expandedTo(QSize(660, 460)));
    return sheet;
}

bool showOptions(QWidget* parent, Settings& settings, OptionsEnvironment environment) {
    OptionsHandler handler(settings, std::move(environment));
    const auto sheet = createOptionsSheet(handler, parent);
    return sheet->run() == QDialog::Accepted;
}

} // namespace vx::gui
