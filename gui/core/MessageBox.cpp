/*
 * Shows modal message boxes described by one flags word and returns the pressed button as an
 * mb::kId number. The convenience boxes and messageBox all end in messageBoxFor, which records the
 * request, then either takes a queued answer or has createMessageBox build the box and runs it on
 * the GUI thread. The queue, the log and the main window's pointer sit in one process-wide State
 * behind a mutex, so that callers on different threads can share them.
 */
#include "gui/core/MessageBox.h"

#include "support/widgets/GuiThread.h"
#include "support/widgets/Tr.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <deque>

namespace vx::gui {

namespace {

// mainWindow is a QPointer, so it turns null by itself once the window is destroyed. The mutex is
// not recursive: a function that holds it must not call another one here that locks it.
struct State {
    QMutex mutex;
    std::deque<int> answers;
    std::vector<ShownMessage> log;
    QPointer<QWidget> mainWindow;
};

// The local static is built on first use, and C++ lets just one thread build it when several
// arrive together.
State& state() {
    static State instance;
    return instance;
}

// The standard buttons' texts as Qt gives them, listed so that they are translated with
// the program's own texts.
[[maybe_unused]] constexpr const char* kButtonTexts[] = {
    QT_TRANSLATE_NOOP("vx", "OK"),     QT_TRANSLATE_NOOP("vx", "Cancel"), QT_TRANSLATE_NOOP("vx", "&Yes"),
    QT_TRANSLATE_NOOP("vx", "&No"),    QT_TRANSLATE_NOOP("vx", "Abort"),  QT_TRANSLATE_NOOP("vx", "Retry"),
    QT_TRANSLATE_NOOP("vx", "Ignore"),
};

// kYesNo alone, 0x4, becomes 0x34; kYesNo with kIconInformation, 0x44, stays as it is. A second
// pass changes nothing, which matters because messageBoxFor applies this for the log and
// createMessageBox again for the box.
unsigned withIcon(unsigned flags) {
    // Only a box with no icon at all gets the warning icon (adding it to the information
    // icon's bits would make a value that is no icon).
    return (flags & mb::kIconMask) == 0 ? flags | mb::kIconWarning : flags;
}

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    // The same buttons in the order in which the default-button flags count them; the bit set
    // above cannot hold an order.
    std::vector<QMessageBox::StandardButton> order;
};

ButtonSet buttonsFor(unsigned flags) {
    switch (flags & mb::kButtonMask) {
    case mb::kOkCancel:
        return {QMessageBox::Ok | QMessageBox::Cancel, {QMessageBox::Ok, QMessageBox::Cancel}};
    case mb::kAbortRetryIgnore:
        return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
                {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore}};
    case mb::kYesNoCancel:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}};
    case mb::kYesNo:
        return {QMessageBox::Yes | QMessageBox::No, {QMessageBox::Yes, QMessageBox::No}};
    case mb::kRetryCancel:
        return {QMessageBox::Retry | QMessageBox::Cancel, {QMessageBox::Retry, QMessageBox::Cancel}};
    // kOk (0) lands here, and so do the button values above kRetryCancel that have no name.
    default:
        return {QMessageBox::Ok, {QMessageBox::Ok}};
    }
}

int answerOf(int button) {
    switch (button) {
    case QMessageBox::Ok:
        return mb::kIdOk;
    case QMessageBox::Abort:
        return mb::kIdAbort;
    case QMessageBox::Retry:
        return mb::kIdRetry;
    case QMessageBox::Ignore:
        return mb::kIdIgnore;
    case QMessageBox::Yes:
        return mb::kIdYes;
    case QMessageBox::No:
        return mb::kIdNo;
    // Covers Cancel and any result that is not one of the buttons above.
    default:
        return mb::kIdCancel;
    }
}

QMessageBox::Icon iconOf(unsigned flags) {
    switch (flags & mb::kIconMask) {
    case mb::kIconError:
        return QMessageBox::Critical;
    case mb::kIconQuestion:
        return QMessageBox::Question;
    case mb::kIconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::Warning;
    }
}

} // namespace

void setMainWindow(QWidget* window) {
    QMutexLocker lock(&state().mutex);
    state().mainWindow = window;
}

QWidget* mainWindow() {
    QMutexLocker lock(&state().mutex);
    return state().mainWindow;
}

QMessageBox* createMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned flags,
                              bool highlighted) {
    flags = withIcon(flags);
    const ButtonSet set = buttonsFor(flags);
    auto* box = new QMessageBox(iconOf(flags), caption, text, set.buttons, owner);
    box->setObjectName(QStringLiteral("messageBox"));
    box->setWindowIcon(QApplication::windowIcon());
    // The third button wins when both flags are set. kYesNo | kDefaultButton2 gives index 1, which
    // is No. With kOk the same flag gives index 1 in a list of one, so the check below skips it
    // and the choice is left to Qt.
    const std::size_t defaultIndex = (flags & mb::kDefaultButton3) != 0   ? 2
                                     : (flags & mb::kDefaultButton2) != 0 ? 1
                                                                          : 0;
    if (defaultIndex < set.order.size()) {
        box->setDefaultButton(set.order[defaultIndex]);
    }
    for (QAbstractButton* button : box->buttons()) {
        // The button's present text is the lookup key, so kButtonTexts has to list it in the same
        // spelling, ampersand included.
        button->setText(vx::tr(button->text().toUtf8().constData()));
    }
    if (highlighted) {
        box->setStyleSheet(QStringLiteral("QMessageBox { background-color: rgb(255, 100, 100); }"
                                          "QMessageBox QLabel { color: rgb(0, 0, 100); }"));
    }
    return box;
}

int messageBoxFor(QWidget* owner, const QString& text, const QString& caption, unsigned flags,
                  bool highlighted) {
    {
        // The lock ends with this block, before the box is run. exec() spins an event loop in
        // which other code may ask for a box or for the main window, and holding the mutex across
        // it would deadlock.
        QMutexLocker lock(&state().mutex);
        state().log.push_back(ShownMessage{text, caption, withIcon(flags), highlighted});
        if (!state().answers.empty()) {
            const int answer = state().answers.front();
            state().answers.pop_front();
            return answer;
        }
    }
    int answer = mb::kIdCancel;
    vx::runOnGuiThread([&] {
        // The owner is the box's parent and may be destroyed while exec() runs, taking the box
        // with it. The QPointer is null then, and the delete below does nothing.
        QPointer<QMessageBox> box = createMessageBox(owner, text, caption, flags, highlighted);
        const int button = box->exec();
        answer = answerOf(button);
        delete box.data();
    });
    return answer;
}

int messageBox(const QString& text, const QString& caption, unsigned flags, bool highlighted) {
    QWidget* owner = nullptr;
    // Widgets may be looked at on the GUI thread only, so the owner is chosen there even when the
    // caller is a worker.
    vx::runOnGuiThread([&owner] {
        owner = QApplication::activeWindow();
        QWidget* main = mainWindow();
        if (owner == nullptr && main != nullptr && main->isVisible()) {
            owner = main;
        }
    });
    return messageBoxFor(owner, text, caption, flags, highlighted);
}

void showError(QWidget* owner, const QString& text, bool highlighted) {
    messageBoxFor(owner, text, vx::tr("Error"), mb::kOk | mb::kIconError, highlighted);
}

bool askWarning(QWidget* owner, const QString& text, bool noByDefault) {
    const unsigned flags = mb::kYesNo | mb::kIconWarning | (noByDefault ? mb::kDefaultButton2 : 0U);
    // Any answer but Yes counts as a refusal.
    return messageBoxFor(owner, text, vx::tr("Warning"), flags) == mb::kIdYes;
}

bool askQuestion(QWidget* owner, const QString& text, const QString& caption) {
    return messageBoxFor(owner, text, caption, mb::kYesNo | mb::kIconQuestion) == mb::kIdYes;
}

void showInfo(QWidget* owner, const QString& text, const QString& caption) {
    messageBoxFor(owner, text, caption, mb::kOk | mb::kIconInformation);
}

// Takes an mb::kId number, not a QMessageBox button: messageBoxFor returns it without passing it
// through answerOf. Answers are used up in the order they were queued.
void setNextAnswer(int answer) {
    QMutexLocker lock(&state().mutex);
    state().answers.push_back(answer);
}

// Unused answers go too, so that one left over cannot answer a later box unseen.
void clearMessageLog() {
    QMutexLocker lock(&state().mutex);
    state().log.clear();
    state().answers.clear();
}

// Returns a copy made under the lock; boxes shown later do not change it.
std::vector<ShownMessage> shownMessages() {
    QMutexLocker lock(&state().mutex);
    return state().log;
}

} // namespace vx::gui
