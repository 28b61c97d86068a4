/*
 * Moves the controls of a dialog when it is resized, by working out each edge from the rectangles
 * recorded at the start. Attach takes the records and installs an event filter on the dialog,
 * SetControl then gives a control its four edge modes, and each resize runs Realign, which passes
 * every control with modes through placeOf. Positions always come from the recorded rectangles,
 * not from the current ones, so rounding and clipping do not add up over many resizes.
 */
#include "support/widgets/CAlignManager.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>

namespace vx::support {

// A separate QObject, since the manager is not one and only a QObject can filter events.
class CAlignManager::ResizeWatcher final : public QObject {
public:
    ResizeWatcher(CAlignManager* manager, QObject* parent) : QObject(parent), m_manager(manager) {}
    // Cuts the link to a manager that is going away, because the watcher itself lives on until its
    // delayed deletion.
    void forget() { m_manager = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && m_manager != nullptr) {
            m_manager->Realign();
        }
        // The event is passed on, so the dialog still handles its own resize.
        return QObject::eventFilter(watched, event);
    }

private:
    CAlignManager* m_manager;
};

namespace {

// Gives the new coordinate of one edge. Take a dialog that grows from 0..400 to 0..600: an edge
// recorded at 150 goes to 300 + 150 - 200 = 250 when centred, and one at 380 goes to 580 with
// AlignRight, still 20 from the far side. The near-side modes return the recorded coordinate.
int place(CAlignManager::Mode mode, int recorded, int clientNear, int clientFar, int clientSize,
          int recordedFar, int recordedSize, bool vertical) {
    switch (mode) {
    case CAlignManager::AlignCenter:
        return clientNear + clientSize / 2 + recorded - recordedSize / 2;
    case CAlignManager::AlignRight:
    case CAlignManager::AlignBottom:
        // A mode of the other axis means the same as its counterpart on this one.
        return vertical ? recorded + clientFar - recordedFar : clientFar + recorded - recordedFar;
    default:
        return recorded;
    }
}

QRect clientRect(const QWidget* dialog) {
    return dialog->contentsRect();
}

} // namespace

// The dialog may already be gone, in which case its QPointer is null. The watcher has no parent,
// so nothing else would delete it.
CAlignManager::~CAlignManager() {
    if (m_watcher != nullptr) {
        m_watcher->forget();
        if (m_dialog != nullptr) {
            m_dialog->removeEventFilter(m_watcher);
        }
        m_watcher->deleteLater();
    }
}

void CAlignManager::Attach(QWidget* dialog, bool fitTabPages) {
    m_dialog = dialog;
    m_fitTabPages = fitTabPages;
    // Attaching again drops all records together with their modes, so SetControl has to be called
    // after Attach.
    m_controls.clear();
    if (dialog == nullptr) {
        return;
    }
    const QRect client = clientRect(dialog);
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        WindowControl record;
        record.className = QString::fromLatin1(child->metaObject()->className());
        if (auto* label = qobject_cast<QLabel*>(child)) {
            record.text = label->text();
        } else {
            record.text = child->windowTitle();
        }
        record.id = child->objectName();
        record.insideComboBox = qobject_cast<QComboBox*>(child->parentWidget()) != nullptr;
        record.window = child;
        const QRect r = child->geometry();
        record.left = r.x();
        record.top = r.y();
        // Not r.right(), which is one less: x 10 and width 80 give 90 here, and placeOf gets the
        // full width back as right - left.
        record.right = r.x() + r.width();
        record.bottom = r.y() + r.height();
        record.parentLeft = client.x();
        record.parentTop = client.y();
        record.parentRight = client.x() + client.width();
        record.parentBottom = client.y() + client.height();
        m_controls.push_back(record);
    }
    if (m_watcher == nullptr) {
        m_watcher = new ResizeWatcher(this, nullptr);
    }
    dialog->removeEventFilter(m_watcher);
    dialog->installEventFilter(m_watcher);
    Realign();
}

// Returns the index of the first record with this name, or -1. An empty name never matches, so
// unnamed widgets cannot be addressed.
int CAlignManager::find(const QString& id) const {
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        const WindowControl& control = m_controls[i];
        // The line edit inside a combo box is part of the combo box.
        if (control.className == QLatin1String("QLineEdit") && control.insideComboBox) {
            continue;
        }
        if (!id.isEmpty() && control.id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Only stores the modes; the control moves at the next Realign.
void CAlignManager::SetControl(const QString& id, Mode left, Mode right, Mode top, Mode bottom) {
    const int at = find(id);
    if (at < 0) {
        QMessageBox::warning(m_dialog, QString(),
                             QStringLiteral("void CAlignManager::SetControl - unknown control"));
        return;
    }
    WindowControl& control = m_controls[at];
    control.leftMode = left;
    control.rightMode = right;
    control.topMode = top;
    control.bottomMode = bottom;
    control.aligned = true;
}

CAlignManager::WindowControl CAlignManager::GetControl(const QString& id) const {
    const int at = find(id);
    if (at < 0) {
        QMessageBox::warning(
            m_dialog, QString(),
            QStringLiteral("CAlignManager::WindowControl CAlignManager::GetControl - unknown control"));
        return {};
    }
    return m_controls[at];
}

QRect CAlignManager::placeOf(const WindowControl& control, const QRect& client) {
    const int w0 = control.parentRight - control.parentLeft;
    const int h0 = control.parentBottom - control.parentTop;
    const int clientRight = client.x() + client.width();
    const int clientBottom = client.y() + client.height();
    const int left = place(control.leftMode, control.left, client.x(), clientRight, client.width(),
                           control.parentRight, w0, false);
    const int right = place(control.rightMode, control.right, client.x(), clientRight, client.width(),
                            control.parentRight, w0, false);
    const int top = place(control.topMode, control.top, client.y(), clientBottom, client.height(),
                          control.parentBottom, h0, true);
    const int bottom = place(control.bottomMode, control.bottom, client.y(), clientBottom, client.height(),
                             control.parentBottom, h0, true);
    const int x = std::max(left, client.x());
    const int y = std::max(top, client.y());
    // An edge beyond the client area is cut off there: a control at 10..390 that keeps both edges
    // gets width 190 when the client shrinks to 0..200.
    const int width = right > clientRight ? clientRight - x : right - left;
    const int height = bottom > clientBottom ? clientBottom - y : bottom - top;
    // A control lying wholly outside would get a negative size: left 300 in a client of 200 gives
    // -100, which becomes 0.
    return {x, y, std::max(0, width), std::max(0, height)};
}

void CAlignManager::Realign() {
    if (m_dialog == nullptr) {
        return;
    }
    const QRect client = clientRect(m_dialog);
    for (const WindowControl& control : m_controls) {
        // A widget deleted since Attach has left a null QPointer in its record and is passed over.
        if (!control.aligned || control.window == nullptr) {
            continue;
        }
        control.window->setGeometry(placeOf(control, client));
    }
}

} // namespace vx::support
