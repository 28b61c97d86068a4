#pragma once

#include "app/utilities/WipeEngine.h"
#include "support/widgets/GuiThread.h"

#include <QDialog>
#include <atomic>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vx::gui {

// The progress window of the security tools: a caption, a line of text, the main bar, an
// optional bar for the current file and Cancel. The tool itself runs on a worker thread
// (runOffGuiThread with whileWorking()) and reports through WorkerProgress; this window only shows what it is
// told, so it stays responsive however long a chunk takes. Cancel (or the close box) only asks the tool to
// stop; the window closes when the tool has returned.
class ToolProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ToolProgressWindow(QWidget* owner);

    // Asked before a cancel is passed on; empty (the default) cancels at once.
    void setCancelQuestion(const QString& question);
    [[nodiscard]] bool cancelRequested() const { return m_cancelled.load(); }

    void setCaptionText(const QString& caption);
    // The name of the step being run, above the text (hidden until set).
    void setStep(const QString& step);
    void setText(const QString& text);
    void setRange(std::uint64_t maximum);
    void setPos(std::uint64_t position);
    void showMainBar(bool shown);
    void showSubBar(bool shown);
    void setSubPos(unsigned percent);

    // Closes the window once the tool has ended.
    void finish();
    // For runOffGuiThread: shows this window (modal) while the tool runs, then runs
    // `beforeClose` with the window still shown (messages that belong to the progress
    // window are shown there) and closes it.
    [[nodiscard]] WorkWindow whileWorking(std::function<void()> beforeClose = {});

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void askCancel();

    QLabel* m_step;
    QLabel* m_text;
    QProgressBar* m_bar;
    QProgressBar* m_subBar;
    QPushButton* m_cancel;
    QString m_cancelQuestion;
    std::uint64_t m_maximum = 0;
    bool m_finished = false;
    std::atomic<bool> m_cancelled{false};
};

// What the tool on the worker thread reports: every call is passed to the window on its
// own thread, the texts translated there. Cancel is read from the window's flag.
class WorkerProgress : public utilities::IWipeProgress {
public:
    explicit WorkerProgress(ToolProgressWindow& window) : m_window(window) {}

    // How texts are translated (on the worker thread; translation is thread-safe). The
    // default translates the whole text in the tools' context.
    void setTextTranslator(std::function<QString(std::string_view)> translator) {
        m_translate = std::move(translator);
    }
    // Captions name steps of one run rather than the window.
    void setCaptionsAreSteps(bool steps) { m_captionsAreSteps = steps; }

    void setCaption(std::string_view caption) override;
    void setText(std::string_view text) override;
    void setRange(std::uint64_t maximum) override;
    void setPos(std::uint64_t position) override;
    void pumpMessages() override {}
    [[nodiscard]] bool isCancelled() override { return m_window.cancelRequested(); }
    void showProgress(bool shown) override;
    void showSubProgress(bool shown) override;
    void setSubPos(unsigned percent) override;

private:
    template <typename F> void post(F&& call);

    ToolProgressWindow& m_window;
    std::function<QString(std::string_view)> m_translate;
    bool m_captionsAreSteps = false;
    std::uint64_t m_lastPos = ~std::uint64_t{0};
    unsigned m_lastSubPos = ~0U;
};

// Texts that come from the window-free tools, translated in one context.
[[nodiscard]] QString toolText(const char* text);
[[nodiscard]] QString toolText(std::string_view text);

} // namespace vx::gui
