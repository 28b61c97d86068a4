/*
 * Runs a list of steps on a worker thread behind a modal window with progress bars and Cancel.
 * run() owns the window and lends it to a Builder, through which the steps report; the Builder
 * queues window changes to the GUI thread. Cancel comes back as an atomic flag that run() checks
 * before each step and that a long step has to poll itself. The window is marked as running only
 * while the work lasts, and that mark decides what closing it means.
 */
#include "libs/ToralUtilities/TaskRunner.h"

#include "support/widgets/GuiThread.h"
#include "support/widgets/Tr.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace ToralUtilities {

// The question is copied into the window here, so a change made on the runner later counts only
// from the next run().
TaskRunnerWindow::TaskRunnerWindow(QWidget* parent, QString cancelQuestion)
    : QDialog(parent), m_cancelQuestion(std::move(cancelQuestion)), m_caption(new QLabel(this)),
      m_text(new QLabel(this)), m_progress(new QProgressBar(this)), m_subProgress(new QProgressBar(this)),
      m_cancel(new QPushButton(vx::tr("Cancel"), this)) {
    setObjectName(QStringLiteral("taskRunner"));
    m_caption->setObjectName(QStringLiteral("stepCaption"));
    m_text->setObjectName(QStringLiteral("stepText"));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_subProgress->setObjectName(QStringLiteral("subProgress"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    QFont bold = m_caption->font();
    bold.setBold(true);
    m_caption->setFont(bold);
    m_text->setWordWrap(true);
    m_progress->setRange(0, 100);
    m_subProgress->setRange(0, 100);
    m_subProgress->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_text);
    layout->addWidget(m_progress);
    layout->addWidget(m_subProgress);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    setMinimumWidth(420);
    connect(m_cancel, &QPushButton::clicked, this, &TaskRunnerWindow::requestCancel);
}

void TaskRunnerWindow::setCaption(const QString& caption) {
    m_caption->setText(caption);
}
void TaskRunnerWindow::setText(const QString& text) {
    m_text->setText(text);
}
void TaskRunnerWindow::setPos(int percent) {
    m_progress->setValue(std::clamp(percent, 0, 100));
}
void TaskRunnerWindow::showProgress(bool show) {
    m_progress->setVisible(show);
}
void TaskRunnerWindow::showSubProgress(bool show) {
    m_subProgress->setVisible(show);
}
void TaskRunnerWindow::setSubPos(int percent) {
    m_subProgress->setValue(std::clamp(percent, 0, 100));
}

// Asks at most one question at a time: the message box runs its own event loop, and another cancel
// request can arrive while it is open.
void TaskRunnerWindow::requestCancel() {
    if (m_cancelled || m_asking) {
        return;
    }
    if (!m_cancelQuestion.isEmpty()) {
        m_asking = true;
        const auto answer = QMessageBox::question(this, vx::tr("Warning"), m_cancelQuestion,
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        m_asking = false;
        if (answer != QMessageBox::Yes) {
            return;
        }
    }
    // Nothing is interrupted here; the work ends when the step notices the flag or returns to
    // run().
    m_cancelled = true;
    m_cancel->setEnabled(false);
}

// Escape arrives here. During a run it only asks to cancel, since the worker still uses the
// window.
void TaskRunnerWindow::reject() {
    if (m_running) {
        requestCancel();
    } else {
        QDialog::reject();
    }
}

void TaskRunnerWindow::closeEvent(QCloseEvent* event) {
    if (m_running) {
        // Without this the window would close even if the user then answers No.
        event->ignore();
        requestCancel();
    } else {
        QDialog::closeEvent(event);
    }
}

namespace {

// The step sink: every call may come from the worker thread; window changes are queued to
// the GUI thread (and dropped once the window is gone).
class Builder final : public IBuilder {
public:
    explicit Builder(TaskRunnerWindow* window) : m_window(window) {}

    // Returns 1 to go on and 0 once cancelled. On a worker there are no window events to process,
    // so only the flag is read.
    int pumpMessages() override {
        if (vx::isGuiThread()) {
            QCoreApplication::processEvents();
        }
        return isCancelled() ? 0 : 1;
    }
    void setText(const QString& text) override {
        post([text](TaskRunnerWindow* w) { w->setText(text); });
    }
    void setPos(int percent) override {
        post([percent](TaskRunnerWindow* w) { w->setPos(percent); });
    }
    void showSubProgress(bool show) override {
        post([show](TaskRunnerWindow* w) { w->showSubProgress(show); });
    }
    void setSubPos(int percent) override {
        post([percent](TaskRunnerWindow* w) { w->setSubPos(percent); });
    }
    QWidget* getWindow() override { return m_window; }
    // Read straight from the worker, with no trip to the GUI thread; the flag is atomic for this.
    bool isCancelled() override { return m_window->cancelled(); }
    void showProgress(bool show) override {
        post([show](TaskRunnerWindow* w) { w->showProgress(show); });
    }
    void runOnGui(const std::function<void()>& fn) override { vx::runOnGuiThread(fn); }

private:
    template <class Fn> void post(Fn fn) {
        // The pointer is copied so that the queued call holds the window itself and not this
        // Builder.
        TaskRunnerWindow* window = m_window;
        if (vx::isGuiThread()) {
            fn(window);
        } else {
            vx::postTo(window, [window, fn] { fn(window); });
        }
    }

    TaskRunnerWindow* m_window;
};

} // namespace

// Steps stay in the list after a run, so a second run() starts again from the first one.
void TaskRunner::addStep(const QString& caption, StepFunction step) {
    m_steps.push_back(Step{caption, std::move(step)});
}

void TaskRunner::setCancelQuestion(const QString& text) {
    m_cancelQuestion = text;
}

// Returns 1 only if each step returned true and no cancel was made; an empty list also gives 1.
int TaskRunner::run(QWidget* parent, const QString& title) {
    auto window = std::make_unique<TaskRunnerWindow>(parent, m_cancelQuestion);
    window->setWindowTitle(title);
    window->setWindowModality(Qt::ApplicationModal);
    Builder builder(window.get());
    TaskRunnerWindow* shown = window.get();

    vx::WorkWindow whileRunning;
    whileRunning.open = [shown] {
        shown->setRunning(true);
        shown->show();
    };
    whileRunning.close = [shown] {
        shown->setRunning(false);
        // Updates the last step queued are still waiting: let them land before the window goes.
        QCoreApplication::sendPostedEvents(shown);
        shown->hide();
    };
    // Everything is captured by reference, which relies on this call not returning before the work
    // has ended.
    const bool allDone = vx::runOffGuiThread(whileRunning, [&] {
        for (const Step& step : m_steps) {
            if (shown->cancelled()) {
                return false;
            }
            // A copy, because the posted call runs later on the GUI thread.
            const QString caption = step.caption;
            vx::postTo(shown, [shown, caption] {
                shown->setCaption(caption);
                shown->setText({});
                shown->setPos(0);
            });
            // The first step that returns false ends the run; later ones are not started.
            if (!step.function(builder)) {
                return false;
            }
        }
        return true;
    });
    // The flag is checked once more, as a cancel during the last step gives 0 even when that step
    // returned true.
    return allDone && !window->cancelled() ? 1 : 0;
}

} // namespace ToralUtilities
