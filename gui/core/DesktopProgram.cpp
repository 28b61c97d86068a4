#include "gui/core/DesktopProgram.h"

#include "app/core/AutostartEntry.h"
#include "app/core/ContainerProtector.h"
#include "app/core/Settings.h"
#include "app/core/StartOptions.h"
#include "app/external/MountEngine.h"
#include "app/external/ToralUtilities.h"
#include "gui/core/Language.h"
#include "gui/core/MainFrame.h"
#include "gui/core/MessageBox.h"
#include "platform/desktop/LocalMessages.h"
#include "platform/desktop/SingleInstance.h"
#include "platform/registry/RegistryStore.h"
#include "support/widgets/Tr.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace vx::gui {

namespace {

constexpr int kSleepMs = 2000;
constexpr int kSplashPauseMs = 1500;
constexpr int kDriverWaitSeconds = 120;
constexpr int kHandOverMs = 5000;

// Keeps the program responsive (the message socket answers) while it waits.
void pause(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
}

// The start-up pause of the splash is for people; tests and the start-up benchmark skip it.
bool splashPauseWanted() {
    return qEnvironmentVariableIsEmpty("VAULTEX_NO_SPLASH");
}

// A start that cannot go on: said on standard error and in a message box, exit code 1.
int refuseStart(const QString& reason) {
    const QString text = vx::tr("Vaultex cannot start:\n%1").arg(reason);
    std::fprintf(stderr, "vaultex: %s\n", qPrintable(text));
    std::fflush(stderr);
    messageBoxFor(nullptr, text, vx::tr("Error"), mb::kOk | mb::kIconError);
    return 1;
}

// Hands this start over to the user's running program: 2025 (show the window), or 2027 with
// the container to mount. The running program takes its lock before it listens, so a start
// at the same moment may find the lock taken and the socket not yet there: tried for 5 s.
bool handOver(const QString& socketPath, const QString& containerFile) {
    const QByteArray frame =
        containerFile.isEmpty() ? QByteArray() : platform::encodeMountFileMessage(containerFile);
    QElapsedTimer timer;
    timer.start();
    do {
        const auto result =
            containerFile.isEmpty()
                ? platform::sendLocalMessage(socketPath, platform::kShowWindowMessage, ::geteuid())
                : platform::sendLocalFrame(socketPath, frame, ::geteuid());
        if (result == platform::UserSendResult::Sent) {
            return true;
        }
        QThread::msleep(100);
    } while (timer.elapsed() < kHandOverMs);
    return false;
}

// The running window shows itself and then the mount dialog for `path` (queued, so that a
// hand-over never opens a dialog inside the message handler).
void openContainer(CMainFrame& frame, const QString& path) {
    frame.showFromTray();
    QTimer::singleShot(0, &frame, [&frame, path] { frame.mountContainer(path, false); });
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
    if (options.sleep) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QThread::msleep(kSleepMs);
        QGuiApplication::restoreOverrideCursor();
    }

    engine::IDriveControl* engine = api.getToralDriveControl();
    // One program per user: the lock and the socket live in the user's own runtime folder.
    const platform::RuntimeFolder folder = platform::ownRuntimeFolder();
    if (folder.path.empty()) {
        return refuseStart(QString::fromStdString(folder.error));
    }
    const QString runtimeFolder = QString::fromStdString(folder.path);
    const QString socketPath = platform::localMessageSocketPath(runtimeFolder);
    const QString containerFile =
        options.containerFile.empty()
            ? QString()
            : QFileInfo(QString::fromStdString(options.containerFile)).absoluteFilePath();
    platform::SingleInstance instance(runtimeFolder, QStringLiteral("mutex_") +
                                                         QString::fromStdString(engine->getInstanceName()));
    switch (instance.tryAcquire()) {
    case platform::SingleInstance::Result::Acquired:
        break;
    case platform::SingleInstance::Result::HeldElsewhere:
        // This user's program runs: it shows its window, or the container's mount dialog.
        return handOver(socketPath, containerFile)
                   ? 0
                   : refuseStart(vx::tr("Vaultex is already running, but it does not answer."));
    case platform::SingleInstance::Result::Failed:
        return refuseStart(instance.errorText());
    }
    platform::LocalMessageServer messages;
    if (!messages.listen(socketPath)) {
        return refuseStart(messages.errorText());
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
        for (int i = 0; i < kDriverWaitSeconds && !engine->isDriverRunning(); ++i) {
            pause(1000);
        }
    }

    auto store = std::make_shared<platform::RegistryStore>(
        platform::RegistryStore::forRoot(platform::RegistryStore::Root::CurrentUser));
    Settings settings(store);
    AutostartEntry logonEntry;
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
        QObject::connect(&messages, &platform::LocalMessageServer::mountRequested, &frame,
                         [&frame](const QString& path) { openContainer(frame, path); });
        if (wire) {
            wire(frame);
        }
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            frame.placeOnScreen(screen->availableGeometry());
        }
        if (!options.minimize) {
            frame.show();
        }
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
            if (qEnvironmentVariable("VAULTEX_REPORT_READY") == QLatin1String("exit")) {
                QTimer::singleShot(0, &frame, [&frame] { frame.quitNow(); });
            }
        }
        if (splash != nullptr) {
            splash->finish(ToralUtilities::kSplashCloseNow);
            splash->release();
            splash = nullptr;
        }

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
            if (!containerFile.isEmpty()) {
                openContainer(frame, containerFile);
            }
            QApplication::setQuitOnLastWindowClosed(false);
            exitCode = QApplication::exec();
        }
        settings.setProtector(nullptr);
    }
    if (translator != nullptr) {
        translator->release();
    }
    instance.release();
    return exitCode;
}

} // namespace vx::gui
