#pragma once

#include <functional>

class QObject;

namespace vx {

// Qt widgets live on the GUI thread only; work threads reach them through these.
[[nodiscard]] bool isGuiThread();
// Runs fn on the GUI thread and returns when it has run (at once when called there).
void runOnGuiThread(const std::function<void()>& fn);
// Queues fn to run on context's thread, later; dropped when context is gone by then.
void postTo(QObject* context, std::function<void()> fn);
// On the GUI thread: runs work on a worker thread while the GUI thread keeps handling events
// (a modal window shown before stays responsive), and returns when work has finished. An
// exception thrown by work is thrown again here.
void runOnWorker(const std::function<void()>& work);

} // namespace vx
