#pragma once

#include "app/core/RunningBar.h"

#include <QString>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QTimer;

namespace vx::gui {

// "Please wait" with a bar running to and fro under the text. It animates on the GUI
// thread, so the GUI thread must keep handling events while it shows (runWaiting does).
class WaitingWindow final : public QWidget {
    Q_OBJECT
public:
    explicit WaitingWindow(QString text, QWidget* owner = nullptr);

    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] const RunningBar& bar() const { return m_bar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QString m_text;
    RunningBar m_bar;
    QTimer* m_timer;
};

// Shows the waiting window with text over the main window (replacing one already shown,
// after a second's pause) and returns at once.
void showWaiting(const QString& text);
// Closes it, if one is shown, and brings the main window to the front.
void closeWaiting();
// The waiting window while one is shown (for tests).
[[nodiscard]] WaitingWindow* currentWaitingWindow();

// Runs work on a worker thread while a modal waiting window with text shows over parent;
// the GUI thread keeps painting and answering message boxes asked for by work. Returns
// when work has finished; an exception thrown by work is thrown again here.
void runWaitingVoid(QWidget* parent, const QString& text, const std::function<void()>& work);

template <class Fn>
auto runWaiting(QWidget* parent, const QString& text, Fn&& fn) -> std::invoke_result_t<Fn&> {
    using Result = std::invoke_result_t<Fn&>;
    if constexpr (std::is_void_v<Result>) {
        runWaitingVoid(parent, text, [&fn] { fn(); });
    } else {
        std::optional<Result> result;
        runWaitingVoid(parent, text, [&fn, &result] { result.emplace(fn()); });
        return std::move(*result);
    }
}

} // namespace vx::gui
