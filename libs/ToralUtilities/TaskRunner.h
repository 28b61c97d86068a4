/*
 * A runner that collects named steps and the dialog it shows while they run. The runner makes a
 * new dialog for each run, so cancel and progress state start fresh while steps and question carry
 * over. Only the cancel flag is meant to be read off the GUI thread; the other window state
 * belongs to that thread.
 */
#pragma once

#include "app/external/ToralUtilities.h"
#include "libs/ToralUtilities/Counted.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ToralUtilities {

// The runner's window: step caption, text, progress, sub-progress and Cancel.
class TaskRunnerWindow final : public QDialog {
    Q_OBJECT
public:
    TaskRunnerWindow(QWidget* parent, QString cancelQuestion);

    void setCaption(const QString& caption);
    void setText(const QString& text);
    void setPos(int percent);
    void showProgress(bool show);
    void showSubProgress(bool show);
    void setSubPos(int percent);
    void setRunning(bool running) { m_running = running; }
    [[nodiscard]] bool cancelled() const { return m_cancelled.load(); }
    // Asks the cancel question (when there is one) and cancels on Yes.
    void requestCancel();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString m_cancelQuestion;
    QLabel* m_caption;
    QLabel* m_text;
    QProgressBar* m_progress;
    QProgressBar* m_subProgress;
    QPushButton* m_cancel;
    // While true, Escape and the close box ask to cancel; otherwise they close the dialog as
    // usual.
    bool m_running = false;
    // True while the question box is open, to keep a second one from opening.
    bool m_asking = false;
    std::atomic<bool> m_cancelled{false};
};

class TaskRunner final : public Counted<ITaskRunner> {
public:
    void addStep(const QString& caption, StepFunction step) override;
    int run(QWidget* parent, const QString& title) override;
    void setCancelQuestion(const QString& text) override;

private:
    struct Step {
        QString caption;
        StepFunction function;
    };
    std::vector<Step> m_steps;
    QString m_cancelQuestion;
};

} // namespace ToralUtilities
