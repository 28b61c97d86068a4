/*
 * Moves values between the settings and the controls of the options pages. A page's form is built
 * and translated first, its constructor then adds tooltips and connections, load fills the
 * controls, and save copies them back and returns false when a value cannot be accepted. Follower
 * controls are greyed by updateEnabling, which runs on a toggle and again at the end of load. The
 * hot key page also converts between the program's key codes and Qt's key sequences, in both
 * directions, through the helpers at the top.
 */
#include "gui/core/OptionsPages.h"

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
#include <initializer_list>

namespace vx::gui {
namespace {

constexpr const char* kMsgInvalidPeriod = "Invalid auto unmount period";

// Takes the English text and translates it here, so callers pass plain literals.
void tip(QWidget* control, const char* text) {
    support::PageSheet::setToolTip(control, vx::tr(text));
}

// Anything but Yes, including closing the box, counts as a refusal.
bool askSure(QWidget* owner) {
    return messageBoxFor(owner, vx::tr("Are you sure?"), vx::tr("Warning"), mb::kYesNo | mb::kIconQuestion) ==
           mb::kIdYes;
}

// Program key codes that are not their own character, and their Qt keys.
struct KeyName {
    std::uint16_t virtualKey;
    int qtKey;
};
// Searched in both directions, by qtKeyOf and virtualKeyOf. Each code and each Qt key must stay
// unique here: the first match wins, so a duplicate would stop a key from surviving load and save
// unchanged. The array size has to grow with a new row.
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

// Tries letters and digits, then the function keys, then the table. Returns 0 for a code with no
// Qt key here, which keySequenceOf turns into an empty sequence.
int qtKeyOf(std::uint16_t virtualKey) {
    if ((virtualKey >= 'A' && virtualKey <= 'Z') || (virtualKey >= '0' && virtualKey <= '9')) {
        return virtualKey; // Qt's keys for letters and digits are their upper-case codes
    }
    // The 24 codes 0x70 to 0x87 run parallel to Qt's F1 to F24. For example, 0x74 is 4 above 0x70
    // and gives Qt::Key_F1 + 4, which is F5; 0x87 is 23 above and gives F24.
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

// The inverse of qtKeyOf, with the same ranges in the same order; change both together. Returns 0
// for a key the program has no code for, such as the keypad's Qt::Key_Enter, which has no table
// row.
std::uint16_t virtualKeyOf(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) {
        // The cast loses nothing: these keys lie between 0x30 and 0x5A.
        return static_cast<std::uint16_t>(qtKey);
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) {
        // F5 gives 0x70 + 4 = 0x74, the code qtKeyOf started from.
        return static_cast<std::uint16_t>(0x70 + (qtKey - Qt::Key_F1));
    }
    for (const KeyName& named : kNamedKeys) {
        if (named.qtKey == qtKey) {
            return named.virtualKey;
        }
    }
    return 0;
}

} // namespace

// Sets the form up on the page and translates it (forms are written in English).
template <typename Form> OptionsFormPage<Form>::OptionsFormPage() : m_ui(std::make_unique<Form>()) {
    // The form object must exist before setupUi creates the controls in it, and translation has to
    // come after, since it works on the texts setupUi has set.
    m_ui->setupUi(this);
    translateDialog(this);
}

// Defaulted here rather than in the class, because destroying the unique_ptr needs the complete
// form types from the included ui headers.
template <typename Form> OptionsFormPage<Form>::~OptionsFormPage() = default;

// The template's members are defined in this source, so each form needs its explicit instantiation
// here. A new page without one would fail to link.
template class OptionsFormPage<Ui::OptionsGeneralPage>;
template class OptionsFormPage<Ui::OptionsStartupPage>;
template class OptionsFormPage<Ui::OptionsSecurityPage>;
template class OptionsFormPage<Ui::OptionsHotKeysPage>;
template class OptionsFormPage<Ui::OptionsFlashDrivePage>;

// ---- General -------------------------------------------------------------------------------

OptionsGeneralPage::OptionsGeneralPage() {
    tip(m_ui->minimizeOnCloseCheck, "Minimize Vaultex when close button pressed");
    tip(m_ui->autoAddFavoriteCheck, "Automatically add newly created containers to favorites list");
    tip(m_ui->protectContainersCheck,
        "Protect favorite and startup containers from deletion. (Recommended option)");
}

void OptionsGeneralPage::load(const Settings& settings) {
    m_ui->minimizeOnCloseCheck->setChecked(settings.minimizeOnClose);
    m_ui->autoAddFavoriteCheck->setChecked(settings.autoAddFavorite);
    m_ui->protectContainersCheck->setChecked(settings.protectContainers);
    m_ui->checkForUpdatesCheck->setChecked(settings.checkForUpdates);
}

// Checkboxes cannot hold an invalid value, so there is nothing to report and the result is true in
// any case.
bool OptionsGeneralPage::save(Settings& settings, bool /*showProblems*/) {
    settings.minimizeOnClose = m_ui->minimizeOnCloseCheck->isChecked();
    settings.autoAddFavorite = m_ui->autoAddFavoriteCheck->isChecked();
    settings.protectContainers = m_ui->protectContainersCheck->isChecked();
    settings.checkForUpdates = m_ui->checkForUpdatesCheck->isChecked();
    return true;
}

// ---- Startup -------------------------------------------------------------------------------

OptionsStartupPage::OptionsStartupPage(std::function<QString(QWidget* owner)> chooseContainer)
    : m_chooseContainer(std::move(chooseContainer)) {
    tip(m_ui->runAtLogonCheck, "Run Vaultex when you log in");
    tip(m_ui->addStartupButton, "Add container to startup list");
    tip(m_ui->removeStartupButton, "Remove container from startup list");
    tip(m_ui->removeAllStartupButton, "Remove all containers from startup list");
    tip(m_ui->startupList,
        "Startup list. Contains containers that will be mounted automatically when you log in");
    connect(m_ui->runAtLogonCheck, &QCheckBox::toggled, this, &OptionsStartupPage::updateEnabling);
    connect(m_ui->addStartupButton, &QPushButton::clicked, this, &OptionsStartupPage::addStartup);
    connect(m_ui->removeStartupButton, &QPushButton::clicked, this, &OptionsStartupPage::removeSelected);
    connect(m_ui->removeAllStartupButton, &QPushButton::clicked, this, &OptionsStartupPage::removeAll);
}

void OptionsStartupPage::load(const Settings& settings) {
    m_ui->runAtLogonCheck->setChecked(settings.runAtLogon);
    // Rows are added to what the list already holds, so load expects an empty list.
    for (const std::string& path : settings.startups) {
        m_ui->startupList->addItem(QFile::decodeName(path.c_str()));
    }
    // Needed besides the toggled connection: setChecked emits toggled only when the state changes,
    // so a saved value equal to the form's initial state would leave the followers as the form
    // made them.
    updateEnabling();
}

bool OptionsStartupPage::save(Settings& settings, bool /*showProblems*/) {
    settings.runAtLogon = m_ui->runAtLogonCheck->isChecked();
    // The stored list is emptied and rebuilt from the rows, so removed rows disappear and the rest
    // keep the order shown. This happens even when running at logon is off: the list is kept, just
    // not editable.
    settings.startups.clear();
    for (int row = 0; row < m_ui->startupList->count(); ++row) {
        // addStartup keeps a path listed twice once.
        (void)settings.addStartup(localPath(m_ui->startupList->item(row)->text()));
    }
    return true;
}

// Greys the list and its buttons while running at logon is off. Their contents are left alone, so
// checking the box again brings the same list back into use.
void OptionsStartupPage::updateEnabling() {
    const bool on = m_ui->runAtLogonCheck->isChecked();
    for (QWidget* follower :
         std::initializer_list<QWidget*>{m_ui->startupGroup, m_ui->startupList, m_ui->addStartupButton,
                                         m_ui->removeStartupButton, m_ui->removeAllStartupButton}) {
        follower->setEnabled(on);
    }
}

// The chooser gets this page as the owner of its window. An empty path means nothing was chosen
// and adds no row. A path already listed is accepted here; the duplicate is dropped on save.
void OptionsStartupPage::addStartup() {
    const QString path = m_chooseContainer(this);
    if (!path.isEmpty()) {
        m_ui->startupList->addItem(path);
    }
}

void OptionsStartupPage::removeSelected() {
    const QList<QListWidgetItem*> selected = m_ui->startupList->selectedItems();
    // The selection is tested first, so the question does not appear when there is nothing to
    // remove.
    if (!selected.isEmpty() && askSure(this)) {
        // Deleting a QListWidgetItem also takes it out of its list widget. The loop runs over a
        // separate list of pointers, so the rows vanishing meanwhile do not disturb it.
        qDeleteAll(selected);
    }
}

// Like removeSelected, asks only when there is something to lose. The stored startup list stays as
// it is until save.
void OptionsStartupPage::removeAll() {
    if (m_ui->startupList->count() != 0 && askSure(this)) {
        m_ui->startupList->clear();
    }
}

// ---- Security ------------------------------------------------------------------------------

OptionsSecurityPage::OptionsSecurityPage(OptionsEnvironment::IdleMeasure idleMeasure)
    : m_idleMeasure(idleMeasure) {
    tip(m_ui->secretKeyfilesCheck, "Use security keyfiles to add more protection to containers");
    tip(m_ui->weakPasswordsCheck, "Disable checking of weak passwords");
    tip(m_ui->autoUnmountCheck, "Automatically unmount containers when user is inactive");
    tip(m_ui->periodEdit, "Inactivity period, in minutes");
    connect(m_ui->autoUnmountCheck, &QCheckBox::toggled, this, &OptionsSecurityPage::updateEnabling);
}

void OptionsSecurityPage::load(const Settings& settings) {
    m_ui->secretKeyfilesCheck->setChecked(settings.allowSecretKeyFiles);
    m_ui->weakPasswordsCheck->setChecked(settings.allowWeakPasswords);
    m_ui->autoUnmountCheck->setChecked(settings.autoUnmount);
    // Filled in even when automatic unmounting is off, so that checking the box shows the stored
    // period.
    m_ui->periodEdit->setText(QString::number(settings.autoUnmountIdlePeriod));
    // The note is written here, not in the constructor: the sheet takes its size from the
    // pages as their forms made them.
    showIdleMeasure();
    updateEnabling();
}

// Writes the settings before it checks them, so after a false return the object already holds the
// rejected values and the caller must not store it. showProblems decides only whether the user is
// told; the result is the same either way.
bool OptionsSecurityPage::save(Settings& settings, bool showProblems) {
    settings.allowSecretKeyFiles = m_ui->secretKeyfilesCheck->isChecked();
    settings.allowWeakPasswords = m_ui->weakPasswordsCheck->isChecked();
    settings.autoUnmount = m_ui->autoUnmountCheck->isChecked();
    bool readable = false;
    const int minutes = m_ui->periodEdit->text().trimmed().toInt(&readable);
    // Text that is not a whole number becomes 0, which the check below rejects. " 15 " is trimmed
    // and gives 15, while "abc" and an empty field give 0.
    settings.autoUnmountIdlePeriod = readable ? minutes : 0;
    // The period matters only when automatic unmounting is on. With the box cleared, "abc" is
    // stored as 0 and the save succeeds.
    if (settings.autoUnmount && settings.autoUnmountIdlePeriod <= 0) {
        if (showProblems) {
            showError(this, vx::tr(kMsgInvalidPeriod));
            // Puts the user on the faulty entry with its text selected, so that typing replaces
            // it.
            m_ui->periodEdit->setFocus();
            m_ui->periodEdit->selectAll();
        }
        return false;
    }
    return true;
}

void OptionsSecurityPage::updateEnabling() {
    const bool on = m_ui->autoUnmountCheck->isChecked();
    m_ui->periodEdit->setEnabled(on);
    m_ui->periodLabel->setEnabled(on);
}

// The note on how inactivity is measured: nothing where it is exact (X11), the logind hint's
// delay where that is the source, and that it cannot be measured at all where nothing answers
// (then automatic unmounting never happens).
void OptionsSecurityPage::showIdleMeasure() {
    QLabel* label = m_ui->idleUnavailableLabel;
    // Exact hides the label and returns; the other two cases set text and colour, then share the
    // show call at the end.
    switch (m_idleMeasure) {
    case OptionsEnvironment::IdleMeasure::Exact:
        label->hide();
        return;
    case OptionsEnvironment::IdleMeasure::LogindHint:
        label->setText(
            vx::tr("This desktop reports inactivity only once its own idle delay has passed (the "
                   "delay before the screen blanks): containers are unmounted that much later than "
                   "the period set here, and never while that delay is turned off."));
        // Clears the label's own style sheet, so this note reads as plain information; the dark
        // red is kept for the case where nothing can be measured.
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

// ---- Hot keys ------------------------------------------------------------------------------

OptionsHotKeysPage::OptionsHotKeysPage(bool available, QString unavailableReason)
    : m_available(available), m_unavailableReason(std::move(unavailableReason)) {
    tip(m_ui->unmountAllCheck, "Enable hot key to unmount all containers");
    tip(m_ui->unmountAllKey, "Assign hot key combination to unmount all containers");
    tip(m_ui->unmountAllForciblyCheck, "Enable hot key to unmount all containers forcibly");
    tip(m_ui->unmountAllForciblyKey, "Assign hot key combination to unmount all containers forcibly");
    // Either checkbox leads to the same updateEnabling, which goes over both rows, so a further
    // row needs no wiring of its own.
    for (const Row& row : rows()) {
        connect(row.check, &QCheckBox::toggled, this, &OptionsHotKeysPage::updateEnabling);
    }
}

// Ties each settings entry name to its checkbox and key field. The constructor, load, save and
// updateEnabling all loop over this, so a new hot key needs its row here. The pointers are
// borrowed from the form, which owns the controls.
std::array<OptionsHotKeysPage::Row, 2> OptionsHotKeysPage::rows() const {
    return {{{kHotKeyUnmountAll, m_ui->unmountAllCheck, m_ui->unmountAllKey},
             {kHotKeyUnmountAllForcibly, m_ui->unmountAllForciblyCheck, m_ui->unmountAllForciblyKey}}};
}

// Matches rows to entries by name and takes the first match. A row without an entry keeps the
// state its form gave it.
void OptionsHotKeysPage::load(const Settings& settings) {
    for (const Row& row : rows()) {
        for (const HotKeyEntry& entry : settings.hotKeys) {
            if (entry.name == row.entry) {
                row.check->setChecked(entry.enabled);
                // A stored code with no Qt key shows as an empty field. Saving then finds no
                // usable combination and leaves the stored code and flags as they were, so opening
                // and saving the page does not lose them.
                row.key->setKeySequence(keySequenceOf(entry.virtualKey, entry.flags));
                break;
            }
        }
    }
    // Written here, not in the constructor: the sheet takes its size from the pages as their
    // forms made them.
    showAvailability();
    updateEnabling();
}

bool OptionsHotKeysPage::save(Settings& settings, bool /*showProblems*/) {
    for (const Row& row : rows()) {
        HotKeyEntry* entry = settings.findHotKey(row.entry);
        // Only existing entries are updated; a missing one is skipped, not created.
        if (entry == nullptr) {
            continue;
        }
        // Stored before the combination is looked at, so the hot key can be switched on or off
        // even while its key field is empty.
        entry->enabled = row.check->isChecked();
        std::uint16_t key = 0;
        std::uint16_t flags = 0;
        // A cleared or unusable combination keeps the key the entry had.
        if (hotKeyOf(row.key->keySequence(), key, flags)) {
            entry->virtualKey = key;
            entry->flags = flags;
        }
    }
    return true;
}

void OptionsHotKeysPage::updateEnabling() {
    for (const Row& row : rows()) {
        row.key->setEnabled(row.check->isChecked());
    }
}

// Only explains the situation: the controls stay usable and their values are still saved when hot
// keys are unavailable. The reason, if there is one, follows the translated sentence in
// parentheses.
void OptionsHotKeysPage::showAvailability() {
    QLabel* label = m_ui->hotKeysUnavailableLabel;
    if (m_available) {
        label->hide();
        return;
    }
    QString text = vx::tr("Global hot keys are not available in this session, so these keys do nothing "
                          "until you log in to an X11 session.");
    if (!m_unavailableReason.isEmpty()) {
        text += QStringLiteral(" (") + m_unavailableReason + QStringLiteral(")");
    }
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: #8b0000;"));
    label->show();
}

// Inverse of hotKeyOf. Key and modifiers occupy separate bits in Qt's combined value, so they can
// be joined with OR: code 0x55 with the control and shift flags gives Ctrl+Shift+U.
QKeySequence OptionsHotKeysPage::keySequenceOf(std::uint16_t virtualKey, std::uint16_t flags) {
    const int key = qtKeyOf(virtualKey);
    if (key == 0) {
        return {};
    }
    int modifiers = 0;
    modifiers |= (flags & kHotKeyShift) != 0 ? int(Qt::ShiftModifier) : 0;
    modifiers |= (flags & kHotKeyControl) != 0 ? int(Qt::ControlModifier) : 0;
    modifiers |= (flags & kHotKeyAlt) != 0 ? int(Qt::AltModifier) : 0;
    // The extended flag stands for Qt's Meta modifier, here and in hotKeyOf; the two mappings must
    // agree or a saved combination would come back different.
    modifiers |= (flags & kHotKeyExtended) != 0 ? int(Qt::MetaModifier) : 0;
    return QKeySequence(QKeyCombination::fromCombined(key | modifiers));
}

// Returns false for an empty sequence or a key without a program code. Both outputs are written
// only at the end, after the last check, so on failure the caller's values are untouched.
bool OptionsHotKeysPage::hotKeyOf(const QKeySequence& sequence, std::uint16_t& virtualKey,
                                  std::uint16_t& flags) {
    if (sequence.isEmpty()) {
        return false;
    }
    // A QKeySequence can hold several combinations pressed in turn; only the first counts.
    // "Ctrl+K, Ctrl+B" is stored as Ctrl+K. The empty check above guarantees there is a first one.
    const QKeyCombination combination = sequence[0];
    const std::uint16_t key = virtualKeyOf(combination.key());
    if (key == 0) {
        return false;
    }
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    // Starts from zero and picks out the four known modifiers, so others, such as Qt's keypad
    // modifier, are dropped. A key with no modifiers is accepted and gives flags of 0.
    unsigned bits = 0;
    bits |= modifiers.testFlag(Qt::ShiftModifier) ? kHotKeyShift : 0U;
    bits |= modifiers.testFlag(Qt::ControlModifier) ? kHotKeyControl : 0U;
    bits |= modifiers.testFlag(Qt::AltModifier) ? kHotKeyAlt : 0U;
    bits |= modifiers.testFlag(Qt::MetaModifier) ? kHotKeyExtended : 0U;
    virtualKey = key;
    flags = static_cast<std::uint16_t>(bits);
    return true;
}

// ---- Flash drive ---------------------------------------------------------------------------

void OptionsFlashDrivePage::load(const Settings& settings) {
    m_ui->scanFlashDriveCheck->setChecked(settings.scanFlashDrive);
}

// A single checkbox, so no input can be rejected and the save succeeds.
bool OptionsFlashDrivePage::save(Settings& settings, bool /*showProblems*/) {
    settings.scanFlashDrive = m_ui->scanFlashDriveCheck->isChecked();
    return true;
}

} // namespace vx::gui
