#pragma once

#include "app/core/DiskList.h"
#include "gui/core/MountContainerDlg.h"

#include <QString>
#include <utility>
#include <vector>

class QWidget;

namespace vx::gui {

// Every way in and out of a mounted disk: the one mount entry point (menus, favourites,
// startup list, flash drives, drops), unmount of one disk, unmount all with its forcible
// dialogue, and the silent forcible unmount of the hot key. Long engine calls run on a worker
// thread while the waiting window shows.
class MountFlows {
public:
    explicit MountFlows(const MountContext& context) : m_context(context) {}

    // Who offers to finish an interrupted cipher change when a mount meets one (every mount
    // goes through the mount dialog). Without one such a mount is refused with a message.
    void setChangeFinisher(ChangeFinisher finisher) { m_context.finishChange = std::move(finisher); }

    struct MountResult {
        bool mounted = false;
        bool runExplorer = false;
        char letter = 0;
    };
    // fromFlashDrive: the request comes from the flash-drive automount.
    MountResult mountContainer(QWidget* parent, const QString& path, bool fromFlashDrive);

    // Asks, then unmounts `letter` ("E:" is `name`), offering the forcible unmount while it is
    // in use. True when the list should be refreshed (not after Cancel).
    bool unmountDisk(QWidget* parent, char letter, const QString& name, const QString& mountPoint);
    // The unmount-all dialogue (after the caller's own question). True when all went.
    bool unmountAllAsking(QWidget* parent);
    // No question: unmount all forcibly when any disk is mounted.
    void unmountAllForcibly(QWidget* parent, int diskCount);

    // The names of the programs that hold files below `mountPoint`, for the busy question
    // ("" when none is found).
    [[nodiscard]] static QString holdersText(const QString& mountPoint);

private:
    MountContext m_context;
};

// The engine's list of disks, asked for on a worker thread: the window repaints while the
// daemon answers, and the user's input waits for the answer.
[[nodiscard]] std::vector<DiskRow> listDisks(engine::IDriveControl& engine);

} // namespace vx::gui
