/*
 * A progress dialog with a Cancel button, and the counted object that drives it from whichever
 * thread does the work. Progress scales positions to the bar's steps and hands them to the window,
 * directly on the GUI thread and as posted calls elsewhere. A cancel travels the other way,
 * through a flag the work has to poll.
 */
#pragma once

#include "app/external/ToralUtilities.h"
#include "libs/ToralUtilities/Counted.h"

#include <QDialog>
#include <QPointer>
#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ToralUtilities {

class ProgressWindow final : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent);

    void setText(const QString& text);
    void setValue(int permille);
    void enableCancel(bool enable);
    [[nodiscard]] bool cancelled() const { return m_cancelled.load(); }

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    // Set by the click and not cleared again; atomic because a worker reads it without posting.
    std::atomic<bool> m_cancelled{false};
};

class Progress final : public Counted<IProgress> {
public:
    explicit Progress(QWidget* parent);

    QWidget* getWindow() override { return m_window; }
    void setRange(std::int64_t min, std::int64_t max) override;
    void setPos(std::int64_t pos) override;
    void setText(const QString& text) override;
    void setCaption(const QString& text) override;
    int pumpMessages() override;
    bool isCancelled() override;
    void enableCancel(bool enable) override;
    void runWorker(const std::function<void(IProgress&)>& work) override;

protected:
    void destroy() override;

private:
    template <class Fn> void onWindow(Fn fn);

    // Turns null when the window is deleted, for instance along with its parent; updates are then
    // dropped.
    QPointer<ProgressWindow> m_window;
    std::atomic<std::int64_t> m_min{0};
    std::atomic<std::int64_t> m_max{100};
};

} // namespace ToralUtilities
