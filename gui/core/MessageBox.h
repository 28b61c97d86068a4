#pragma once

#include <QString>
#include <vector>

class QMessageBox;
class QWidget;

namespace vx::gui {

// Buttons, icon and default-button flags of messageBox, and the answers it returns: the
// classic message-box numbers, so stored or ported flag values keep their meaning.
namespace mb {
inline constexpr unsigned kOk = 0x0;
inline constexpr unsigned kOkCancel = 0x1;
inline constexpr unsigned kAbortRetryIgnore = 0x2;
inline constexpr unsigned kYesNoCancel = 0x3;
inline constexpr unsigned kYesNo = 0x4;
inline constexpr unsigned kRetryCancel = 0x5;
inline constexpr unsigned kButtonMask = 0xF;
inline constexpr unsigned kIconError = 0x10;
inline constexpr unsigned kIconQuestion = 0x20;
inline constexpr unsigned kIconWarning = 0x30;
inline constexpr unsigned kIconInformation = 0x40;
inline constexpr unsigned kIconMask = 0xF0;
inline constexpr unsigned kDefaultButton2 = 0x100;
inline constexpr unsigned kDefaultButton3 = 0x200;

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
} // namespace mb

// The program's message box. The owner is the active window, else the main window when it
// is visible. Without an icon flag the box shows the warning icon. The highlighted style
// draws the text in RGB(0, 0, 100) on RGB(255, 100, 100). Returns the button pressed
// (mb::kIdOk, ...). Texts are shown as given: translate them before (vx::tr).
// May be called from any thread: off the GUI thread it runs the box there and waits.
int messageBox(const QString& text, const QString& caption, unsigned flags = mb::kOk,
               bool highlighted = false);
int messageBoxFor(QWidget* owner, const QString& text, const QString& caption, unsigned flags = mb::kOk,
                  bool highlighted = false);

// The program's usual boxes, captions translated here.
// "Error", error icon, OK.
void showError(QWidget* owner, const QString& text, bool highlighted = false);
// "Warning", warning icon, Yes/No (No the default when noByDefault); true on Yes.
bool askWarning(QWidget* owner, const QString& text, bool noByDefault = false);
// Question icon, Yes/No; true on Yes.
bool askQuestion(QWidget* owner, const QString& text, const QString& caption);
// Information icon, OK.
void showInfo(QWidget* owner, const QString& text, const QString& caption);

// The window that owns boxes when no window is active (the main window sets itself).
void setMainWindow(QWidget* window);
[[nodiscard]] QWidget* mainWindow();

// The box itself, not shown, for screenshots.
QMessageBox* createMessageBox(QWidget* owner, const QString& text, const QString& caption, unsigned flags,
                              bool highlighted);

// For tests: while answers are queued, boxes are not shown; each takes the next answer.
// Every box asked for is recorded either way.
struct ShownMessage {
    QString text;
    QString caption;
    unsigned flags = 0; // as shown: the warning icon added when no icon was asked for
    bool highlighted = false;
};
void setNextAnswer(int answer);
void clearMessageLog();
[[nodiscard]] std::vector<ShownMessage> shownMessages();

} // namespace vx::gui
