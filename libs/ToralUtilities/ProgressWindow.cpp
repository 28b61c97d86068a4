#include "libs/ToralUtilities/ProgressWindow.h"

#include "support/widgets/GuiThread.h"
#include "support/widgets/Tr.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace ToralUtilities {

namespace {
constexpr int kBarSteps = 1000;
}

ProgressWindow::ProgressWindow(QWidget* parent)
    : QDialog(parent), m_text(new QLabel(this)), m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(vx::tr("Cancel"), this)) {
    setObjectName(QStringLiteral("progressWindow"));
    m_text->setObjectName(QStringLiteral("progressText"));
    m_bar->setObjectName(QStringLiteral("progress"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_text->setWordWrap(true);
    m_bar->setRange(0, kBarSteps);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    setMinimumWidth(400);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_cancelled = true;
        m_cancel->setEnabled(false);
    });
}

void ProgressWindow::setText(const QString& text) {
    m_text->setText(text);
}
void ProgressWindow::setValue(int permille) {
    m_bar->setValue(std::clamp(permille, 0, kBarSteps));
}
void ProgressWindow::enableCancel(bool enable) {
    m_cancel->setEnabled(enable && !m_cancelled);
}

void ProgressWindow::reject() {
    if (m_cancel->isEnabled()) {
        m_cancel->click();
    }
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    // The close box cancels like the button; the owner closes the window when work stops.
    event->ignore();
    reject();
}

Progress::Progress(QWidget* parent) {
    // Widgets live on the GUI thread only: a window made on a worker (one asked for by work
    // that already runs behind another window) crashed or hung in its first paint.
    vx::runOnGuiThread([this, parent] {
        m_window = new ProgressWindow(parent);
        m_window->setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
        m_window->show();
    });
}

template <class Fn> void Progress::onWindow(Fn fn) {
    if (vx::isGuiThread()) {
        if (m_window != nullptr) {
            fn(m_window.data());
        }
        return;
    }
    ProgressWindow* window = m_window.data();
    if (window != nullptr) {
        vx::postTo(window, [window, fn] { fn(window); });
    }
}

void Progress::setRange(std::int64_t min, std::int64_t max) {
    m_min = min;
    m_max = std::max(min, max);
}

void Progress::setPos(std::int64_t pos) {
    const std::int64_t min = m_min;
    const std::int64_t span = m_max - min;
    const std::int64_t clamped = std::clamp(pos, min, m_max.load());
    // In long double: byte counts of large files times 1000 would overflow 64 bits.
    const int permille = span <= 0 ? kBarSteps
                                   : static_cast<int>(static_cast<long double>(clamped - min) * kBarSteps /
                                                      static_cast<long double>(span));
    onWindow([permille](ProgressWindow* w) { w->setValue(permille); });
}

void Progress::setText(const QString& text) {
    onWindow([text](ProgressWindow* w) { w->setText(text); });
}

void Progress::setCaption(const QString& text) {
    onWindow([text](ProgressWindow* w) { w->setWindowTitle(text); });
}

int Progress::pumpMessages() {
    if (vx::isGuiThread()) {
        QCoreApplication::processEvents();
    }
    return isCancelled() ? 0 : 1;
}

bool Progress::isCancelled() {
    ProgressWindow* window = m_window.data();
    return window != nullptr && window->cancelled();
}

void Progress::enableCancel(bool enable) {
    onWindow([enable](ProgressWindow* w) { w->enableCancel(enable); });
}

void Progress::runWorker(const std::function<void(IProgress&)>& work) {
    // Called on a worker, the work runs there and the window follows its posted updates.
    vx::WorkWindow shown;
    shown.close = [window = m_window] {
        // The updates the work posted last land before the caller goes on.
        if (ProgressWindow* updated = window.data()) {
            QCoreApplication::sendPostedEvents(updated);
        }
    };
    vx::runOffGuiThread(shown, [this, &work] { work(*this); });
}

void Progress::destroy() {
    if (m_window != nullptr) {
        if (vx::isGuiThread()) {
            delete m_window.data();
        } else {
            m_window->deleteLater();
        }
    }
    delete this;
}

} // namespace ToralUtilities
