#pragma once

#include <QApplication>
#include <QByteArray>
#include <QLatin1String>
#include <QWidget>

namespace vx::testing {

// The child of `parent` named `name` (its objectName) of type W; ends the test program with
// the missing name when there is none, so that a renamed control is named in the failure
// rather than met as a null pointer.
template <class W> W* child(const QObject& parent, const char* name) {
    W* found = parent.findChild<W*>(QLatin1String(name));
    if (found == nullptr) {
        qFatal("no control %s of type %s", name, W::staticMetaObject.className());
    }
    return found;
}

template <class W> W* child(const QObject* parent, const char* name) {
    return child<W>(*parent, name);
}

// The first visible top-level window of type W, or null.
template <class W> W* visibleTopLevel() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<W*>(top); window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

} // namespace vx::testing
