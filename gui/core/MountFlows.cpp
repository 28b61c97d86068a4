/*
 * Carries out the mount and unmount flows: check first, ask the user, run the engine call on a
 * worker, then act on the outcome. Mounting goes through the mount dialog, which does the mounting
 * itself, and its answers are copied into the result. The two asking unmounts share one loop: a
 * gentle attempt, then a busy question that lists the programs holding files, then cancel, another
 * attempt or a forced unmount. The flows reach the engine and the settings through the shared
 * context, whose references must outlive them.
 */
#include "gui/core/MountFlows.h"

#include "app/core/DiskList.h"
#include "gui/core/BusyQuestion.h"
#include "gui/core/DesktopTexts.h"
#include "gui/core/MessageBox.h"
#include "gui/core/WaitingWindow.h"
#include "platform/system/ExclusiveFile.h"
#include "platform/system/OpenFileHolders.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>

namespace vx::gui {

namespace {

constexpr const char* kBusyDisk =
    "Disk %s is being used. Do you want to unmount it forcibly?\n[Cancel    ] - Cancel operation\n[Try again "
    "] - "
    "Retry unmount operation\n[Continue  ] - Unmount disk forcibly\nIf you are not sure press Try again";
// Has no %s, unlike the single-disk text; unmountAllAsking appends the disks as separate lines.
constexpr const char* kBusyDisks = "Some disks are being used. Do you want to unmount them forcibly "
                                   "?\n[Cancel    ] - Cancel operation\n[Try "
                                   "again ] - Retry unmount operation\n[Continue  ] - Unmount disk "
                                   "forcibly\nIf you are not sure press Try again";

} // namespace

// Builds one line from the process list, for example "Programs using files on the disk: vim
// (4121), bash (977)". An empty result means there is nothing to add, and both callers test for it
// before appending.
QString MountFlows::holdersText(const QString& mountPoint) {
    if (mountPoint.isEmpty()) {
        return {};
    }
    QStringList names;
    for (const auto& holder : platform::processesHoldingFilesBelow(mountPoint.toStdString())) {
        names << QStringLiteral("%1 (%2)").arg(QString::fromStdString(holder.name)).arg(holder.pid);
    }
    if (names.isEmpty()) {
        return {};
    }
    return trFill("Programs using files on the disk: %s", names.join(QStringLiteral(", ")));
}

MountFlows::MountResult MountFlows::mountContainer(QWidget* parent, const QString& path,
                                                   bool fromFlashDrive) {
    // Starts as "not mounted", so each early return below reports a mount that did not happen.
    MountResult result;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        messageBoxFor(parent, trFill("Invalid container path:\n%s", path), vx::tr("Error"),
                      mb::kOk | mb::kIconError);
        return result;
    }
    // The inner block destroys the test object before the dialog opens, so the probe does not
    // outlive the question it answers.
    bool forcedReadOnly = false;
    {
        platform::ExclusiveFile test;
        if (platform::ExclusiveFile::open(path.toStdString(), test)) {
            const int answer = messageBoxFor(
                parent,
                trFill("Container \"%s\" is already used\nDo you want to mount it as read-only ?", path),
                vx::tr("Error"), mb::kYesNo | mb::kIconWarning);
            if (answer != mb::kIdYes) {
                return result;
            }
            forcedReadOnly = true;
        }
    }
    MountContainerDlg dialog(m_context, path, fromFlashDrive, forcedReadOnly, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return result;
    }
    // The dialog's answers are read here because the dialog is destroyed when this function
    // returns.
    result.mounted = true;
    result.runExplorer = dialog.runExplorer();
    result.letter = dialog.mountedLetter();
    // The setting is tested first, so nothing is added while it is off, and the settings are saved
    // only when addFavorite returns true. A failed save does not change the result, as the disk is
    // mounted by then.
    if (m_context.settings.autoAddFavorite && m_context.settings.addFavorite(path.toStdString())) {
        // Saving applies the containers' protection: a request to the service.
        (void)runOffGuiThread(quietWork(), [&settings = m_context.settings] { return settings.save(); });
    }
    return result;
}

bool MountFlows::unmountDisk(QWidget* parent, char letter, const QString& name, const QString& mountPoint) {
    // Letter 0 stands for no disk and ends the flow before any question.
    if (letter == 0) {
        return false;
    }
    if (messageBoxFor(parent, trFill("Are you sure you want to unmount disk %s?", name), vx::tr("Warning"),
                      mb::kYesNo | mb::kIconWarning) != mb::kIdYes) {
        return false;
    }
    auto& engine = m_context.engine;
    // Each pass tries without force first. Cancel and Continue leave the loop; "Try again" falls
    // through to a new attempt, with the holders looked up afresh if that fails too.
    while (true) {
        const bool ok =
            runOffGuiThread(waitingWindow(parent, vx::tr("The container is being unmounted. Please wait...")),
                            [&] { return engine.unmountDisk(letter, false); });
        if (ok) {
            break;
        }
        QString text = trFill(kBusyDisk, name);
        if (const QString holders = holdersText(mountPoint); !holders.isEmpty()) {
            text += QStringLiteral("\n\n") + holders;
        }
        const BusyAnswer answer = askBusyQuestion(parent, text);
        if (answer == BusyAnswer::Cancel) {
            return false;
        }
        if (answer == BusyAnswer::Continue) {
            (void)runOffGuiThread(
                waitingWindow(parent, vx::tr("The container is being unmounted. Please wait...")),
                [&] { return engine.unmountDisk(letter, true); });
            // The outcome of the forced attempt is not looked at: true tells the caller to refresh
            // its list, not that the disk is gone.
            break;
        }
    }
    return true;
}

bool MountFlows::unmountAllAsking(QWidget* parent) {
    auto& engine = m_context.engine;
    while (true) {
        const bool ok = runOffGuiThread(
            waitingWindow(parent, vx::tr("The containers are being unmounted. Please wait...")),
            [&] { return engine.unmountAll(false); });
        if (ok) {
            return true;
        }
        // Each disk still mounted names the programs that keep it busy.
        QString text = vx::tr(kBusyDisks);
        QStringList lines;
        // The list is fetched again after each failed attempt, so disks that did go are not named.
        // A disk without known holders adds no line; if none has any, the question is shown bare.
        for (const auto& disk : listDisks(engine)) {
            if (const QString holders = holdersText(QString::fromStdString(disk.mountPoint));
                !holders.isEmpty()) {
                lines << QString::fromStdString(disk.name) + QLatin1Char(' ') + holders;
            }
        }
        if (!lines.isEmpty()) {
            text += QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
        }
        const BusyAnswer answer = askBusyQuestion(parent, text);
        if (answer == BusyAnswer::Cancel) {
            return false;
        }
        if (answer == BusyAnswer::Continue) {
            // Here the forced attempt's own result is returned, so false can mean either Cancel or
            // a forced unmount that failed.
            return runOffGuiThread(
                waitingWindow(parent, vx::tr("The containers are being unmounted. Please wait...")),
                [&] { return engine.unmountAll(true); });
        }
    }
}

void MountFlows::unmountAllForcibly(QWidget* parent, int diskCount) {
    // With no disks mounted neither the wait cursor nor the waiting window appears.
    if (diskCount == 0) {
        return;
    }
    // Qt keeps override cursors on a stack, so this needs its matching restore below.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    auto& engine = m_context.engine;
    (void)runOffGuiThread(waitingWindow(parent, vx::tr("The containers are being unmounted. Please wait...")),
                          [&] { return engine.unmountAll(true); });
    QGuiApplication::restoreOverrideCursor();
}

std::vector<DiskRow> listDisks(engine::IDriveControl& engine) {
    return runOffGuiThread(quietWork(), [&engine] { return collectDisks(engine); });
}

} // namespace vx::gui
