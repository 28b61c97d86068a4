#include "support/widgets/GuiThread.h"

#include <QApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <thread>

// Hand-overs between threads go through the standard library (promise, join), so that the
// thread checker sees them as well as Qt's own locks.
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
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&fn, &done] {
            try {
                fn();
                done.set_value();
            } catch (...) {
                done.set_exception(std::current_exception());
            }
        },
        Qt::QueuedConnection);
    finished.get();
}

void postTo(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

WorkWindow quietWork() {
    return WorkWindow{{}, {}, false, kQuietGraceMs};
}

WorkWindow busyWindow(QWidget* window) {
    // Whether the window was enabled before, kept from open to close.
    auto wasEnabled = std::make_shared<bool>(true);
    QPointer<QWidget> target(window);
    return WorkWindow{[target, wasEnabled] {
                          if (QWidget* shown = target.data()) {
                              *wasEnabled = shown->isEnabled();
                              shown->setEnabled(false);
                          }
                          QApplication::setOverrideCursor(Qt::WaitCursor);
                      },
                      [target, wasEnabled] {
                          QApplication::restoreOverrideCursor();
                          if (QWidget* shown = target.data()) {
                              shown->setEnabled(*wasEnabled);
                          }
                      },
                      false};
}

namespace detail {

namespace {

// Closes the window when the run ends, whichever way it ends.
class WindowShown {
public:
    explicit WindowShown(const WorkWindow& window) : m_window(window) {
        if (m_window.open) {
            if (isGuiThread()) {
                m_window.open();
            } else {
                runOnGuiThread(m_window.open);
            }
        }
    }
    ~WindowShown() {
        if (m_window.close) {
            if (isGuiThread()) {
                m_window.close();
            } else {
                runOnGuiThread(m_window.close);
            }
        }
    }
    WindowShown(const WindowShown&) = delete;
    WindowShown& operator=(const WindowShown&) = delete;

private:
    const WorkWindow& m_window;
};

} // namespace

void runWork(const WorkWindow& window, const std::function<void()>& work) {
    const WindowShown shown(window);
    if (!isGuiThread()) {
        // Already off the GUI thread, whose event loop keeps turning: the work runs here.
        work();
        return;
    }
    QEventLoop loop;
    std::exception_ptr failure;
    std::promise<void> ended;
    std::future<void> finished = ended.get_future();
    std::thread worker([&work, &loop, &failure, &ended] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        ended.set_value();
        // Queued: the loop may not have started yet; it quits as soon as it does. A loop
        // that never starts takes the call with it.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (finished.wait_for(std::chrono::milliseconds(window.graceMs)) != std::future_status::ready) {
        loop.exec(window.userInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace detail

} // namespace vx
