/*
 * Runs one desktop session and returns its exit code. The start options are read first, then the
 * instance lock and the message socket decide whether this start goes on or only asks the running
 * program to show its window. After the splash or the wait for the driver, the settings, the
 * protector and the main frame are built, and the event loop starts only if the driver runs in the
 * right version. The order of the locals matters: the frame sits in an inner scope, so it is gone
 * before the translator and the lock are released.
 */
#include "gui/core/widgets/DesktopProgram.h"

#include "gui/core/AutostartEntry.h"
#include "gui/core/ContainerProtector.h"
#include "gui/core/Settings.h"
#include "gui/core/StartOptions.h"
#include "gui/core/widgets/Language.h"
#include "gui/core/widgets/MainFrame.h"
#include "gui/core/widgets/MessageBox.h"
#include "gui/external/MountEngine.h"
#include "gui/external/ToralUtilities.h"
#include "platform/desktop/LocalMessages.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/system/RegistryStore.h"
#include "support/widgets/Tr.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <memory>

namespace vx::gui {

namespace {

constexpr int kSleepMs = 2000;
constexpr int kSplashPauseMs = 1500;
constexpr int kDriverWaitSeconds = 120;

// Keeps the program responsive (the message socket answers) while it waits.
void pause(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        // Handlers run in here, so whatever calls pause() must be ready for events to arrive
        // meanwhile. The short sleep keeps the loop from using a whole processor core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

// The start-up pause of the splash is for people; tests and the start-up benchmark skip it.
bool splashPauseWanted() {
    // A variable that is set but empty counts as not set.
    return qEnvironmentVariableIsEmpty("VAULTEX_NO_SPLASH");
}

} // namespace

int runDesktopProgram(const QStringList& arguments, const engine::MountEngineFunctions& api,
                      const std::function<void(CMainFrame&)>& wire) {
    ToralUtilities::ITranslator* translator = nullptr;
    (void)ToralUtilities::getToralFactory()->getTranslator(&translator);

    std::vector<std::string> words;
    for (const QString& argument : arguments) {
        words.push_back(argument.toStdString());
    }
    const StartOptions options = parseStartOptions(words);
    // Comes before the lock is tried, so an instance that is just ending has two seconds to give
    // it up.
    if (options.sleep) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QThread::msleep(kSleepMs);
        QGuiApplication::restoreOverrideCursor();
    }

    engine::IDriveControl* engine = api.getToralDriveControl();
    // The engine's instance name is part of the lock name, so only starts with the same name
    // exclude each other.
    platform::SingleInstance instance(QStringLiteral("Global\\mutex_") +
                                      QString::fromStdString(engine->getInstanceName()));
    if (instance.tryAcquire() != platform::SingleInstance::Result::Acquired) {
        // Another start holds the lock: bring its window up (only a program of our own user
        // is asked; one of another user means a silent end).
        (void)platform::sendLocalMessage(platform::kShowWindowMessage, true);
        return 0;
    }
    platform::LocalMessageServer messages;
    if (!messages.listen()) {
        (void)platform::sendLocalMessage(platform::kShowWindowMessage, true);
        return 0;
    }

    ToralUtilities::ISplash* splash = nullptr;
    if (!options.minimize && splashPauseWanted()) {
        splash = ToralUtilities::getToralFactory()->createSplash();
        if (splash != nullptr) {
            splash->show(ToralUtilities::kSplashShowNow);
            pause(kSplashPauseMs);
        }
    }

    if (options.minimize) {
        // A start at logon can come before the driver is up. The loop asks once a second for about
        // two minutes and stops as soon as the driver runs; if it never does, the check further
        // down reports it.
        for (int i = 0; i < kDriverWaitSeconds && !engine->isDriverRunning(); ++i) {
            pause(1000);
        }
    }

    auto store = std::make_shared<platform::RegistryStore>(
        platform::RegistryStore::forRoot(platform::RegistryStore::Root::CurrentUser));
    Settings settings(store);
    AutostartEntry logonEntry;
    // Settings gets the addresses of locals here and at setProtector, so these objects must stay
    // alive while it uses them.
    settings.setLogonEntry(&logonEntry);
    settings.setProgramPath(QCoreApplication::applicationFilePath().toStdString());
    ContainerProtector protector(*engine);
    settings.setProtector(&protector);

    LanguageManager languages(translator);
    MountContext context{*engine, api, settings};
    int exitCode = 0;
    {
        CMainFrame frame(context, &languages);
        QObject::connect(&messages, &platform::LocalMessageServer::showRequested, &frame,
                         [&frame] { frame.showFromTray(); });
        QObject::connect(&messages, &platform::LocalMessageServer::quitRequested, &frame,
                         [&frame] { frame.quitNow(); });
        if (wire) {
            wire(frame);
        }
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            frame.placeOnScreen(screen->availableGeometry());
        }
        if (!options.minimize) {
            frame.show();
        }
        // In a minimized start hide() follows the setup, so the window ends up hidden whatever the
        // setup did.
        frame.postCreationSetup();
        if (options.minimize) {
            frame.hide();
        }
        if (!qEnvironmentVariableIsEmpty("VAULTEX_REPORT_READY") && !options.minimize) {
            // For the start-up benchmark: the window drawn with its lists filled.
            frame.repaint();
            std::fprintf(stderr, "vaultex: ready, %d disks, %zu favourites\n",
                         frame.diskList()->topLevelItemCount(), settings.favorites.size());
            std::fflush(stderr);
            // Any value that isn't empty prints the line; "exit" also ends the program. The timer
            // delays the quit until an event loop runs.
            if (qEnvironmentVariable("VAULTEX_REPORT_READY") == QLatin1String("exit")) {
                QTimer::singleShot(0, &frame, [&frame] { frame.quitNow(); });
            }
        }
        if (splash != nullptr) {
            splash->finish(ToralUtilities::kSplashCloseNow);
            splash->release();
            splash = nullptr;
        }

        // Running is checked before the version. Either failure shows its message over the frame
        // and returns 1 without entering the event loop.
        if (!engine->isDriverRunning()) {
            messageBoxFor(
                &frame,
                vx::tr("Disk driver is not running.\r\nPlease restart the computer or reinstall Vaultex."),
                vx::tr("Error"), mb::kOk | mb::kIconError);
            exitCode = 1;
        } else if (!engine->isDriverVersionValid()) {
            messageBoxFor(
                &frame, vx::tr("Vaultex kernel driver version is incorrect.\r\nPlease restart the computer."),
                vx::tr("Error"), mb::kOk | mb::kIconError);
            exitCode = 1;
        } else {
            if (options.minimize) {
                frame.enterLogonMode();
            }
            // The frame can be hidden while the program lives on, so closing the last window must
            // not end the loop.
            QApplication::setQuitOnLastWindowClosed(false);
            exitCode = QApplication::exec();
        }
        // The protector is declared after settings and so destroyed before it; detaching it here
        // leaves settings no dangling pointer.
        settings.setProtector(nullptr);
    }
    if (translator != nullptr) {
        translator->release();
    }
    instance.release();
    return exitCode;
}

} // namespace vx::gui
