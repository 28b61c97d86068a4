#pragma once

#include "app/core/RunningBar.h"
#include "support/widgets/GuiThread.h"

#include <QString>
#include <QWidget>

class QTimer;

namespace vx::gui {

// "Please wait" with a bar running to and fro under the text. It animates on the GUI
// thread, so the GUI thread must keep handling events while it shows (runOffGuiThread does).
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

// What runOffGuiThread shows while the engine works: a modal waiting window with text over
// parent, made when the work starts and gone when it has ended.
[[nodiscard]] WorkWindow waitingWindow(QWidget* parent, const QString& text);

} // namespace vx::gui
