#pragma once

#include "app/core/MountOptions.h"
#include "app/core/Settings.h"
#include "app/external/MountEngine.h"
#include "platform/system/VolumeTools.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Ui {
class MountContainerDlg;
}

namespace vx::gui {

// Offers to finish the interrupted cipher change that keeps the container at `path` from
// mounting (asks the user, finishes it behind a progress window owned by `parent`, reports a
// failure). `password` is the one the user typed, keyfile folded in. True when the change is
// finished and the mount can be tried again; false when the user said No or it failed (the
// user has been told why). The container tools provide it; the program connects them.
using ChangeFinisher =
    std::function<bool(QWidget* parent, const std::string& path, std::string_view password)>;

// What the mount dialog and the mount flows work with.
struct MountContext {
    engine::IDriveControl& engine;
    const engine::MountEngineFunctions& api;
    Settings& settings;
    // Empty: a container with an interrupted change is refused with a message.
    ChangeFinisher finishChange = {};
};

// "Mount container...": password (and keyfile when the setting allows), letter, read-only,
// sharing and the saved settings of the container. OK mounts on a worker thread while the
// waiting window shows; a failure offers Retry or Cancel. A container whose cipher change was
// interrupted is offered to the context's finisher and, once finished, mounted.
class MountContainerDlg : public QDialog {
    Q_OBJECT
public:
    // fromFlashDrive: the flash-drive automount asked (topmost, file manager checked).
    // forcedReadOnly: the file is in use elsewhere; read-only is checked and fixed.
    MountContainerDlg(const MountContext& context, const QString& path, bool fromFlashDrive,
                      bool forcedReadOnly, QWidget* parent = nullptr);
    ~MountContainerDlg() override;

    // Greys the Sharing tab with a line that says why where user shares cannot be made (the
    // dialog asks the machine when it opens; tests show the other answers).
    void showSharingSupport(platform::UserShareSupport support);

    // After OK: whether "Open the file manager" was checked, and the letter mounted.
    [[nodiscard]] bool runExplorer() const { return m_runExplorer; }
    [[nodiscard]] char mountedLetter() const { return m_mountedLetter; }
    [[nodiscard]] const LetterChoices& letterChoices() const { return m_choices; }

    // The controls, for tests and screenshots.
    [[nodiscard]] Ui::MountContainerDlg& controls() { return *m_ui; }

public slots:
    void accept() override;

private:
    void fillLetters();
    void applySavedSettings();
    void updateSharing();
    void browseKeyfile();
    void saveSettings(int letterEntry);

    std::unique_ptr<Ui::MountContainerDlg> m_ui;
    MountContext m_context;
    QString m_path;
    bool m_forcedReadOnly;
    bool m_runExplorer;
    char m_mountedLetter = 0;
    LetterChoices m_choices;
};

} // namespace vx::gui
