#include "support/widgets/GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace vx {

bool isGuiThread() {
    const auto* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void runOnGuiThread(const std::function<void()>& fn) {
    if (isGuiThread() || QCoreApplication::instance() == nullptr) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void postTo(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

} // namespace vx
