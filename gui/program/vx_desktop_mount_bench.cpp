// The desktop program's mount against the engine's own, on the daemons bench/desktop_program.sh
// starts: the engine's mount (header search and mountDisk, as ContainerHeader::mountAnySlot
// does it) timed alone, and the main window's mount from the dialog's OK to the disk in the
// list. Prints the medians and their difference.
#include "app/container/ContainerHeader.h"
#include "app/core/Settings.h"
#include "app/external/MountEngine.h"
#include "gui/core/MainFrame.h"
#include "gui/core/MountContainerDlg.h"
#include "platform/registry/RegistryStore.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Takes the list by value, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: 1, 2, 3, 4 has index 4 / 2 = 2 and yields 3. The list must hold
// at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: vx_desktop_mount_bench <container> <password> <registry file> [runs]\n");
        return 2;
    }
    const std::string path = argv[1];
    const std::string password = argv[2];
    const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
    vx::engine::IDriveControl& engine = *vx::engine::getToralDriveControl();

    std::vector<double> engineMs;
    std::vector<double> programMs;
    // Both mounts are timed in the same pass, so a slow drift of the machine falls on both
    // medians. Each is unmounted before the next begins, because both use letter Q and the same
    // container.
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Building and resetting the header is part of the engine's time.
        vx::gui::ContainerHeader header(engine);
        header.reset();
        if (!header.mountAnySlot(path, password, false, 'Q')) {
            std::fprintf(stderr, "engine mount failed\n");
            return 1;
        }
        // Nanoseconds to milliseconds: 2,500,000 ns become 2.5 ms. The clock is read before
        // unmountAll, so unmounting is not counted.
        engineMs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        (void)engine.unmountAll(true);

        vx::gui::Settings settings(std::make_shared<vx::platform::RegistryStore>(argv[3]));
        vx::gui::CMainFrame frame(vx::gui::MountContext{engine, vx::engine::mountEngineFunctions(), settings},
                                  nullptr);
        frame.setOpener([](const QString&) {});
        frame.refreshDiskList();
        // A QElapsedTimer is invalid until started, so list refreshes before the click on OK are
        // ignored. Invalidating it after the first refresh that shows one disk keeps later
        // refreshes from adding a second time for the same run.
        QElapsedTimer fromOk;
        QObject::connect(&frame, &vx::gui::CMainFrame::diskListRefreshed, &frame, [&] {
            if (fromOk.isValid() && frame.diskList()->topLevelItemCount() == 1) {
                programMs.push_back(static_cast<double>(fromOk.nsecsElapsed()) / 1e6);
                fromOk.invalidate();
            }
        });
        // Queued before mountContainer is called, because that call shows the dialog: the timer
        // fires inside the dialog's event loop and finds it as the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<vx::gui::MountContainerDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                QTimer::singleShot(5, [] {});
                return;
            }
            dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))
                ->setText(QString::fromStdString(password));
            dialog->findChild<QComboBox*>(QStringLiteral("letterCombo"))
                ->setCurrentText(QStringLiteral("Q:"));
            // Started after the fields are filled, so the time covers the click and what follows
            // it, not the typing.
            fromOk.start();
            dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttons"))
                ->button(QDialogButtonBox::Ok)
                ->click();
        });
        frame.mountContainer(QString::fromStdString(path), false);
        (void)engine.unmountAll(true);
    }
    // A run whose disk did not appear in the list adds no program time, so unequal counts, such as
    // 4 against 5, make the comparison void.
    if (programMs.size() != engineMs.size()) {
        std::fprintf(stderr, "the dialog did not mount every time (%zu of %zu)\n", programMs.size(),
                     engineMs.size());
        return 1;
    }
    // The printed overhead is the difference of the two medians, not the median of the
    // differences: 40 ms and 55 ms give 15 ms.
    const double e = median(engineMs);
    const double p = median(programMs);
    std::printf(
        "mount, engine alone: median %.1f ms; from the dialog's OK to the disk in the list: median %.1f ms; "
        "the program adds %.1f ms (goal < 100 ms) over %d runs\n",
        e, p, p - e, runs);
    return 0;
}
