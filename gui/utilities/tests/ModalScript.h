#pragma once

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>

// Answers the modal windows a test opens, in the order they appear: each new modal window
// (one that was not answered before) gets the next handler. The handlers run from the
// event loop of whichever exec() is waiting, so a handler may open further windows.
class ModalScript : public QObject {
public:
    using Handler = std::function<void(QWidget*)>;

    ModalScript() {
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start(15);
    }

    ModalScript& then(Handler handler) {
        m_handlers.push_back({false, std::move(handler)});
        return *this;
    }

    // A tool's progress window opens and closes by itself; only handlers given here see it.
    ModalScript& thenProgress(Handler handler) {
        m_handlers.push_back({true, std::move(handler)});
        return *this;
    }

    // Records a message box's text (and its icon, when asked) and presses `button`.
    ModalScript& answerMessage(QMessageBox::StandardButton button = QMessageBox::Ok,
                               QMessageBox::Icon* icon = nullptr) {
        return then([this, button, icon](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (box == nullptr) {
                m_messages
                    << QStringLiteral("<not a message box: %1>").arg(window->metaObject()->className());
                window->close();
                return;
            }
            m_messages << box->text();
            if (icon != nullptr) {
                *icon = box->icon();
            }
            if (QAbstractButton* pressed = box->button(button)) {
                pressed->click();
            } else {
                box->close();
            }
        });
    }

    [[nodiscard]] bool done() const { return m_handlers.empty(); }
    [[nodiscard]] const QStringList& messages() const { return m_messages; }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == m_last || m_handlers.empty() || !modal->isVisible()) {
            return;
        }
        const bool progress = modal->objectName() == QLatin1String("toolProgressWindow");
        if (progress != m_handlers.front().progress) {
            return;
        }
        m_last = modal;
        // Run outside this timer's slot: a handler may open a nested exec(), and Qt does not
        // fire a timer again while its slot is still running.
        QTimer::singleShot(0, modal,
                           [handler = std::move(m_handlers.front().run), modal] { handler(modal); });
        m_handlers.pop_front();
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
    struct Step {
        bool progress;
        Handler run;
    };
    std::deque<Step> m_handlers;
    QStringList m_messages;
};

// Fills the named line edits of a dialog and presses its OK button.
inline void fillAndAccept(QWidget* dialog, const std::vector<std::pair<const char*, QString>>& fields) {
    for (const auto& [name, text] : fields) {
        if (auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(name))) {
            edit->setText(text);
        }
    }
    if (auto* buttons = dialog->findChild<QDialogButtonBox*>()) {
        if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
            ok->click();
            return;
        }
    }
    QMetaObject::invokeMethod(dialog, "accept");
}
