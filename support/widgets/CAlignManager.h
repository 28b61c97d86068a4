#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

namespace vx::support {

// Keeps the controls of a resizable dialog in place as the dialog's size changes. Attach
// records every control with its rectangle and the dialog's client rectangle; SetControl
// tells, for one control, how each of its edges follows the dialog; Realign (run on every
// resize of the dialog) moves the controls that were given modes. Controls are named by
// their object name.
class CAlignManager {
public:
    enum Mode { AlignTop = 0, AlignBottom = 1, AlignLeft = 2, AlignRight = 3, AlignCenter = 4 };

    struct WindowControl {
        QString className;
        QString text;
        QString id; // the object name
        QPointer<QWidget> window;
        int left = 0, top = 0, right = 0, bottom = 0; // in the parent's coordinates, right/bottom exclusive
        int parentLeft = 0, parentTop = 0, parentRight = 0, parentBottom = 0;
        Mode topMode = AlignTop, bottomMode = AlignTop, leftMode = AlignLeft, rightMode = AlignLeft;
        bool aligned = false;
        bool insideComboBox = false;
    };

    CAlignManager() = default;
    ~CAlignManager();
    CAlignManager(const CAlignManager&) = delete;
    CAlignManager& operator=(const CAlignManager&) = delete;

    // Records every widget inside dialog (all levels) and realigns. The manager then also
    // realigns by itself whenever the dialog is resized. fitTabPages is kept for callers
    // that pass it: a QTabWidget already fits its pages to its page area.
    void Attach(QWidget* dialog, bool fitTabPages = true);
    // Unknown names show "void CAlignManager::SetControl - unknown control" and change nothing.
    void SetControl(const QString& id, Mode left, Mode right, Mode top, Mode bottom);
    // A copy of the control's record; an unknown name shows
    // "CAlignManager::WindowControl CAlignManager::GetControl - unknown control" and gives an
    // empty record.
    [[nodiscard]] WindowControl GetControl(const QString& id) const;
    void Realign();

    // The rectangle Realign gives a control when the dialog's client area is client.
    [[nodiscard]] static QRect placeOf(const WindowControl& control, const QRect& client);

private:
    class ResizeWatcher;

    [[nodiscard]] int find(const QString& id) const;

    QPointer<QWidget> m_dialog;
    bool m_fitTabPages = true;
    std::vector<WindowControl> m_controls;
    ResizeWatcher* m_watcher = nullptr;
};

} // namespace vx::support
