#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace vx::gui {

// The three answers of the "disk is being used" question.
enum class BusyAnswer { Cancel, TryAgain, Continue };

// "Warning" with the warning icon and the buttons Cancel, Try Again and Continue (Try Again
// the default, as the text advises).
BusyAnswer askBusyQuestion(QWidget* owner, const QString& text);

// For tests: answers instead of showing the question; the text is handed over.
void setBusyAnswerHook(std::function<BusyAnswer(const QString& text)> hook);

} // namespace vx::gui
