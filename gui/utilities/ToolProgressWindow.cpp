/*
 * Shows the progress of a tool on a worker thread and carries a cancel request back to it. Reports
 * travel one way as calls queued to the window's thread, so the worker does not touch the widgets
 * itself. Cancelling travels the other way through an atomic flag that the worker polls. Until
 * finish() is called, closing the window by Escape or the close box counts as a cancel request, so
 * the window stays up while the tool is still running.
 */
#include "gui/utilities/ToolProgressWindow.h"

#include "gui/core/MessageBox.h"
#include "support/widgets/Tr.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

namespace vx::gui {

QString toolText(const char* text) {
    return vx::tr(text);
}

QString toolText(std::string_view text) {
    // A string_view need not end in a zero byte, which the C string passed to the translation must
    // have.
    const std::string copy(text);
    return vx::tr(copy.c_str());
}

ToolProgressWindow::ToolProgressWindow(QWidget* owner)
    : QDialog(owner), m_step(new QLabel(this)), m_text(new QLabel(this)), m_bar(new QProgressBar(this)),
      m_subBar(new QProgressBar(this)), m_cancel(new QPushButton(vx::tr("Cancel"), this)) {
    setObjectName(QStringLiteral("toolProgressWindow"));
    setModal(true);
    setMinimumWidth(420);
    m_step->setObjectName(QStringLiteral("progressStep"));
    QFont bold = m_step->font();
    bold.setBold(true);
    m_step->setFont(bold);
    m_step->hide();
    m_text->setObjectName(QStringLiteral("progressText"));
    // Paths are shown here, and a file name that looks like markup must appear literally.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setMinimumWidth(400);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_subBar->setObjectName(QStringLiteral("subProgressBar"));
    m_subBar->setRange(0, 100);
    m_subBar->hide();
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_cancel, &QPushButton::clicked, this, &ToolProgressWindow::askCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_step);
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(m_subBar);
    layout->addLayout(buttons);
}

void ToolProgressWindow::setCancelQuestion(const QString& question) {
    m_cancelQuestion = question;
}

void ToolProgressWindow::setCaptionText(const QString& caption) {
    setWindowTitle(caption);
}

void ToolProgressWindow::setStep(const QString& step) {
    m_step->setText(step);
    m_step->show();
}

void ToolProgressWindow::setText(const QString& text) {
    // Long paths are elided in the middle so the window keeps its size.
    m_text->setText(m_text->fontMetrics().elidedText(text, Qt::ElideMiddle, m_text->width()));
    m_text->setToolTip(text);
}

void ToolProgressWindow::setRange(std::uint64_t maximum) {
    m_maximum = maximum;
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
}

void ToolProgressWindow::setPos(std::uint64_t position) {
    // The bar counts in thousandths so that 64-bit ranges fit its int.
    const std::uint64_t clamped = std::min(position, m_maximum);
    // Position 512 of 2048 gives 250. A maximum of zero, which also holds before setRange is
    // called, leaves the bar empty instead of dividing by zero.
    m_bar->setValue(m_maximum == 0 ? 0 : static_cast<int>(clamped * 1000 / m_maximum));
}

void ToolProgressWindow::showMainBar(bool shown) {
    m_bar->setVisible(shown);
}

void ToolProgressWindow::showSubBar(bool shown) {
    m_subBar->setVisible(shown);
}

void ToolProgressWindow::setSubPos(unsigned percent) {
    m_subBar->setValue(static_cast<int>(std::min(percent, 100U)));
}

void ToolProgressWindow::finish() {
    // Set before accept(), so that a close event arriving while the window goes down is accepted
    // and not taken for a cancel.
    m_finished = true;
    QDialog::accept();
}

// Escape ends up here. Rejecting at once would hide the window while the tool still runs.
void ToolProgressWindow::reject() {
    if (m_finished) {
        QDialog::reject();
        return;
    }
    askCancel();
}

void ToolProgressWindow::closeEvent(QCloseEvent* event) {
    if (m_finished) {
        event->accept();
        return;
    }
    event->ignore();
    askCancel();
}

void ToolProgressWindow::askCancel() {
    if (m_cancelled.load() || m_finished) {
        return;
    }
    if (!m_cancelQuestion.isEmpty()) {
        // The question runs its own event loop and the tool keeps working meanwhile, so it may
        // have finished before the answer comes; the flag is therefore read again.
        if (!askWarning(this, m_cancelQuestion, /*noByDefault=*/true) || m_finished) {
            return;
        }
    }
    // The worker sees this the next time it calls isCancelled(). The window stays open, and the
    // disabled button shows that the request was taken.
    m_cancelled.store(true);
    m_cancel->setEnabled(false);
}

// Returns at once; the call runs later in the window's event loop, in the order posted. Callers
// must capture values, since a string_view may be stale by then. Qt drops calls still queued when
// the window is destroyed.
template <typename F> void WorkerProgress::post(F&& call) {
    QMetaObject::invokeMethod(&m_window, std::forward<F>(call), Qt::QueuedConnection);
}

void WorkerProgress::setCaption(std::string_view caption) {
    if (m_captionsAreSteps) {
        // The text is translated while the capture is built, so on the calling thread, and the
        // window receives a finished QString.
        post([window = &m_window, text = toolText(caption)] { window->setStep(text); });
    } else {
        post([window = &m_window, text = toolText(caption)] { window->setCaptionText(text); });
    }
}

void WorkerProgress::setText(std::string_view text) {
    // A text without a translation (a file name) comes back as it is.
    post([window = &m_window, translated = m_translate ? m_translate(text) : toolText(text)] {
        window->setText(translated);
    });
}

void WorkerProgress::setRange(std::uint64_t maximum) {
    // The window's setRange empties the bar, so the next position must get through even if it
    // equals the last one sent.
    m_lastPos = ~std::uint64_t{0};
    post([window = &m_window, maximum] { window->setRange(maximum); });
}

void WorkerProgress::setPos(std::uint64_t position) {
    // Repeats are dropped to keep a tool that reports often from filling the event queue.
    if (position == m_lastPos) {
        return;
    }
    m_lastPos = position;
    post([window = &m_window, position] { window->setPos(position); });
}

void WorkerProgress::showProgress(bool shown) {
    post([window = &m_window, shown] { window->showMainBar(shown); });
}

void WorkerProgress::showSubProgress(bool shown) {
    post([window = &m_window, shown] { window->showSubBar(shown); });
}

void WorkerProgress::setSubPos(unsigned percent) {
    if (percent == m_lastSubPos) {
        return;
    }
    m_lastSubPos = percent;
    post([window = &m_window, percent] { window->setSubPos(percent); });
}

WorkWindow ToolProgressWindow::whileWorking(std::function<void()> beforeClose) {
    // Both callbacks may run after the window is gone, so they hold a guarded pointer that then
    // reads as null.
    QPointer<ToolProgressWindow> window(this);
    return WorkWindow{[window] {
                          if (ToolProgressWindow* shown = window.data()) {
                              shown->show();
                          }
                      },
                      [window, beforeClose = std::move(beforeClose)] {
                          // The callback may open a message box and with it an event loop in which
                          // the window could be destroyed, so the pointer is read afresh before
                          // finish().
                          if (beforeClose && window.data() != nullptr) {
                              beforeClose();
                          }
                          if (ToolProgressWindow* shown = window.data()) {
                              shown->finish();
                          }
                      },
                      true};
}

} // namespace vx::gui
