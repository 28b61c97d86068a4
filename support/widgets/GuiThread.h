#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

class QObject;
class QWidget;

namespace vx {

// Qt widgets live on the GUI thread only; work threads reach them through these.
[[nodiscard]] bool isGuiThread();
// Runs fn on the GUI thread and returns when it has run (at once when called there).
void runOnGuiThread(const std::function<void()>& fn);
// Queues fn to run on context's thread, later; dropped when context is gone by then.
void postTo(QObject* context, std::function<void()> fn);

// What the GUI shows while work runs off its thread (runOffGuiThread). `open` runs on the
// GUI thread before the work starts; `close` after it has ended, also when it threw, and
// before its result or exception reaches the caller. With `userInput` false the GUI thread
// meanwhile handles everything but the user's input (it paints, its timers run); with true
// a window opened by `open` is expected to be modal. For the first `graceMs` the GUI thread
// only waits: work that ends by then (a daemon's usual answer) runs no events meanwhile, so
// nothing else of the program starts while it waits.
struct WorkWindow {
    std::function<void()> open;
    std::function<void()> close;
    bool userInput = true;
    int graceMs = 0;
};

// Nothing shown, the user's input held back until the work has ended, and events handled
// only once it takes longer than a daemon's usual answer (kQuietGraceMs): for short daemon
// requests whose answer the window is waiting for (its list of disks).
inline constexpr int kQuietGraceMs = 200;
[[nodiscard]] WorkWindow quietWork();
// `window` disabled and the wait cursor shown while the work runs: for work of a second or
// less (password stretching) that needs no progress window.
[[nodiscard]] WorkWindow busyWindow(QWidget* window);

namespace detail {
// Runs work on a worker thread while `window` shows; rethrows what work threw.
void runWork(const WorkWindow& window, const std::function<void()>& work);
} // namespace detail

// The one way off the GUI thread. Called there, runs `work` on a worker thread while
// `window` shows; the GUI thread keeps handling events (it repaints, message boxes that
// work asks for through runOnGuiThread are answered). Returns work's result on the GUI
// thread; an exception thrown by work is thrown again here, after `window` has closed.
// Called on another thread, runs work on that thread, between window's open and close.
template <class Fn> auto runOffGuiThread(const WorkWindow& window, Fn&& work) -> std::invoke_result_t<Fn&> {
    using Result = std::invoke_result_t<Fn&>;
    if constexpr (std::is_void_v<Result>) {
        detail::runWork(window, [&work] { work(); });
    } else {
        std::optional<Result> result;
        detail::runWork(window, [&work, &result] { result.emplace(work()); });
        return std::move(*result);
    }
}

} // namespace vx
