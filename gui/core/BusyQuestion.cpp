/*
 * Asks the user what to do about a disk in use and returns the choice; an installed hook answers
 * in place of the message box.
 */
#include "gui/core/BusyQuestion.h"

#include "support/widgets/Tr.h"

#include <QMessageBox>
#include <QPushButton>

namespace vx::gui {

namespace {
// A function-local static is created on first use, so the hook can be set at any point of
// start-up. An empty function means that the box is shown.
std::function<BusyAnswer(const QString&)>& hook() {
    static std::function<BusyAnswer(const QString&)> instance;
    return instance;
}
} // namespace

void setBusyAnswerHook(std::function<BusyAnswer(const QString& text)> answer) {
    hook() = std::move(answer);
}

BusyAnswer askBusyQuestion(QWidget* owner, const QString& text) {
    if (hook()) {
        return hook()(text);
    }
    QMessageBox box(QMessageBox::Warning, vx::tr("Warning"), text, QMessageBox::NoButton, owner);
    auto* cancel = box.addButton(vx::tr("Cancel"), QMessageBox::RejectRole);
    auto* tryAgain = box.addButton(vx::tr("Try Again"), QMessageBox::ActionRole);
    auto* proceed = box.addButton(vx::tr("Continue"), QMessageBox::AcceptRole);
    box.setDefaultButton(tryAgain);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == proceed) {
        return BusyAnswer::Continue;
    }
    if (box.clickedButton() == tryAgain) {
        return BusyAnswer::TryAgain;
    }
    // Cancel covers every other way of closing the box, Escape included.
    return BusyAnswer::Cancel;
}

} // namespace vx::gui
