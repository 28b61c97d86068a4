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

} // namespace vx
