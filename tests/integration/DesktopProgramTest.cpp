// The desktop program over the real daemons: mounting through the mount dialog, the logon
// start's startup list, protection of favourites, and the program itself started twice and
// stopped by the service.
#include "gui/core/ContainerProtector.h"
#include "gui/core/Settings.h"
#include "gui/core/widgets/BusyQuestion.h"
#include "gui/core/widgets/MainFrame.h"
#include "gui/core/widgets/MessageBox.h"
#include "gui/core/widgets/MountContainerDlg.h"
#include "gui/external/MountEngine.h"
#include "platform/system/RegistryStore.h"
#include "support/widgets/testing/Screenshot.h"
#include "tests/integration/EngineFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace vx;
using namespace vx::gui;

namespace {

constexpr const char* kPassword = "correct horse battery";

template <class W> W* child(QWidget& window, const char* name) {
    auto* found = window.findChild<W*>(QLatin1String(name));
    if (found == nullptr) {
        qFatal("no control %s", name);
    }
    return found;
}

// Types the password into the next mount dialog and presses OK. It polls from a timer, so
// that a dialog opened from another timer meanwhile is never stuck under a nested wait.
void answerNextMountDialog(const char* password, QStringList* seen = nullptr) {
    auto* poll = new QTimer(qApp);
    auto tries = std::make_shared<int>(0);
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, password, seen] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // A message instead of the dialog: say what it was and close it, rather than hang.
            qWarning("unexpected message: %s", qPrintable(box->text()));
            poll->deleteLater();
            box->reject();
            return;
        }
        if (auto* dialog = qobject_cast<MountContainerDlg*>(modal)) {
            poll->deleteLater();
            if (seen != nullptr) {
                *seen << child<QLabel>(*dialog, "containerPathLabel")->text();
            }
            child<QLineEdit>(*dialog, "passwordEdit")->setText(QString::fromLatin1(password));
            child<QDialogButtonBox>(*dialog, "buttons")->button(QDialogButtonBox::Ok)->click();
            return;
        }
        if (++*tries > 3000) {
            qWarning("no mount dialog opened");
            poll->deleteLater();
        }
    });
    poll->start();
}

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        if (condition()) {
            return true;
        }
        QTest::qWait(50);
    }
    return condition();
}

bool isListening(const QString& abstractName) {
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    return QString::fromLatin1(table.readAll()).contains(QLatin1Char('@') + abstractName);
}

// Whether a window of that title is mapped on the X display.
bool windowIsViewable(const QString& title) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
    info.waitForFinished(10000);
    return info.exitCode() == 0 && info.readAllStandardOutput().contains("IsViewable");
}

} // namespace

class DesktopProgramTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::EngineFixture> m_fx;
    engine::IDriveControl* m_engine = nullptr;
    QString m_tag;

    std::string container(const std::string& name) {
        const std::string path = m_fx->path(name);
        auto made =
            m_fx->cli("create " + path + " --password-stdin --size 16", std::string(kPassword) + "\n");
        if (made.exitCode != 0) {
            qWarning("create failed: %s", made.output.c_str());
        }
        return path;
    }

    std::shared_ptr<platform::RegistryStore> store() const {
        return std::make_shared<platform::RegistryStore>(m_fx->path("registry.ini"));
    }

private slots:
    void initTestCase() {
        if (::geteuid() != 0) {
            QSKIP("needs root, FUSE and loop devices");
        }
        m_tag = QStringLiteral("vxdesktop%1").arg(QCoreApplication::applicationPid());
        // The service sends its stop notice here, and the program listens here.
        qputenv("VAULTEX_DESKTOP_SOCKET", m_tag.toUtf8() + "_socket");
        m_fx = std::make_unique<testing::EngineFixture>();
        QVERIFY2(m_fx->start(), m_fx->log().c_str());
        m_fx->applyEnvironment();
        m_engine = engine::getToralDriveControl();
        qputenv("VAULTEX_LOCK_DIR", QByteArray::fromStdString(m_fx->base()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_fx->path("config")));
    }
    void cleanupTestCase() {
        setBusyAnswerHook({});
        m_fx.reset();
    }

    void mountsThroughTheDialogSeesTheFilesAndUnmounts() {
        const std::string path = container("files.vxc");
        // Put a file into the container with the command line first.
        auto mounted =
            m_fx->cli("mount " + path + " --password-stdin --letter M", std::string(kPassword) + "\n");
        QVERIFY2(mounted.exitCode == 0, mounted.output.c_str());
        m_fx->writeText(m_fx->mountPoint('M') + "/hello.txt", "hello from the container");
        QCOMPARE(m_fx->cli("unmount M").exitCode, 0);

        Settings settings(store());
        CMainFrame frame(MountContext{*m_engine, engine::mountEngineFunctions(), settings}, nullptr);
        frame.setOpener([](const QString&) {});
        frame.postCreationSetup();
        frame.resize(860, 560);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        answerNextMountDialog(kPassword);
        frame.mountContainer(QString::fromStdString(path), false);
        QCOMPARE(frame.diskList()->topLevelItemCount(), 1);
        const DiskRow disk = frame.disks().front();
        QCOMPARE(QString::fromStdString(disk.containerPath), QString::fromStdString(path));
        QCOMPARE(m_fx->readText(disk.mountPoint + "/hello.txt"), std::string("hello from the container"));
        frame.diskList()->setCurrentItem(frame.diskList()->topLevelItem(0));
        vx::testing::saveScreenshot(&frame, QStringLiteral("main-window-mounted"));

        // Busy: a file is open on the disk; the question names the program that holds it.
        QProcess holder;
        holder.setWorkingDirectory(QString::fromStdString(disk.mountPoint));
        holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        QString asked;
        setBusyAnswerHook([&](const QString& text) {
            asked = text;
            holder.kill();
            holder.waitForFinished();
            return BusyAnswer::TryAgain;
        });
        setNextAnswer(mb::kIdYes);
        QVERIFY(frame.runCommand(kCmdUnmount));
        QVERIFY2(asked.contains(QStringLiteral("sleep (")), qPrintable(asked));
        QCOMPARE(frame.diskList()->topLevelItemCount(), 0);
        QVERIFY(!std::filesystem::exists(disk.mountPoint + "/hello.txt"));
    }

    void logonStartMountsTheStartupList() {
        const std::string first = container("start1.vxc");
        const std::string second = container("start2.vxc");
        Settings settings(store());
        settings.startups = {first, second};
        QVERIFY(settings.save());
        Settings reread(store());
        CMainFrame frame(MountContext{*m_engine, engine::mountEngineFunctions(), reread}, nullptr);
        frame.setOpener([](const QString&) {});
        frame.postCreationSetup();
        QStringList seen;
        answerNextMountDialog(kPassword, &seen);
        QObject::connect(&frame, &CMainFrame::diskListRefreshed, &frame, [&] {
            if (seen.size() == 1 && frame.disks().size() == 1) {
                answerNextMountDialog(kPassword, &seen);
            }
        });
        frame.enterLogonMode();
        QVERIFY(!frame.isVisible());
        QVERIFY2(waitFor([&] { return frame.disks().size() == 2; }, 60000),
                 qPrintable(seen.join(QLatin1Char(','))));
        QCOMPARE(seen, (QStringList{QString::fromStdString(first), QString::fromStdString(second)}));
        QVERIFY(m_engine->unmountAll(true));
    }

    void protectionKeepsAFavouriteFromDeletionUntilTurnedOff() {
        const std::string path = container("kept.vxc");
        {
            Settings settings(store());
            ContainerProtector protector(*m_engine);
            settings.setProtector(&protector);
            QVERIFY(settings.load());
            settings.favorites = {path};
            settings.startups.clear();
            QVERIFY(settings.save());
            QCOMPARE(protector.held(), std::vector<std::string>{path});
            auto removed = m_fx->shell("rm -f '" + path + "'");
            QVERIFY(removed.exitCode != 0);
            QVERIFY(std::filesystem::exists(path));
            QVERIFY2(removed.output.find("busy") != std::string::npos, removed.output.c_str());

            settings.protectContainers = false;
            QVERIFY(settings.save());
            QVERIFY(protector.held().empty());
            settings.setProtector(nullptr);
        }
        QCOMPARE(m_fx->shell("rm -f '" + path + "'").exitCode, 0);
        QVERIFY(!std::filesystem::exists(path));
    }

    // Automatic unmount covers every disk of the user, also those the window never listed
    // (mounted with vaultex-cli after it last looked), and a disk that stays busy is reported.
    void inactivityUnmountsDisksMountedElsewhereAndReportsABusyOne() {
        const std::string quiet = container("quiet.vxc");
        const std::string busy = container("inuse.vxc");
        Settings settings(store());
        settings.autoUnmount = true;
        settings.autoUnmountIdlePeriod = 1;
        QVERIFY(settings.save());
        Settings reread(store());
        CMainFrame frame(MountContext{*m_engine, engine::mountEngineFunctions(), reread}, nullptr);
        frame.setOpener([](const QString&) {});
        qint64 idleMs = 0;
        frame.setIdleTimeSource([&idleMs] { return std::optional<qint64>(idleMs); });
        frame.postCreationSetup();
        QCOMPARE(frame.diskList()->topLevelItemCount(), 0);

        for (const auto& [path, letter] : {std::pair{quiet, "Q"}, std::pair{busy, "W"}}) {
            auto mounted = m_fx->cli("mount " + path + " --password-stdin --letter " + letter,
                                     std::string(kPassword) + "\n");
            QVERIFY2(mounted.exitCode == 0, mounted.output.c_str());
        }
        QProcess holder;
        holder.setWorkingDirectory(QString::fromStdString(m_fx->mountPoint('W')));
        holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());

        // Less than the period: nothing happens.
        idleMs = 59000;
        frame.checkInactivity();
        QVERIFY(std::filesystem::exists(m_fx->mountPoint('Q')));

        clearMessageLog();
        setNextAnswer(mb::kIdOk);
        idleMs = 61000;
        frame.checkInactivity();
        QVERIFY(!std::filesystem::exists(m_fx->mountPoint('Q')));
        QVERIFY(std::filesystem::exists(m_fx->mountPoint('W')));
        auto shown = shownMessages();
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY2(shown[0].text.contains(QStringLiteral("still in use")), qPrintable(shown[0].text));
        QCOMPARE(frame.diskList()->topLevelItemCount(), 1);
        // The disk's file system by the name the service noted when it mounted it.
        QCOMPARE(frame.disks().front().fileSystem, std::string("ext4"));

        // Once per stretch of inactivity: the next check does not report again.
        frame.checkInactivity();
        QCOMPARE(shownMessages().size(), std::size_t{1});
        holder.kill();
        holder.waitForFinished();
        QVERIFY(m_engine->unmountAll(true));
    }

    void secondStartHandsOverAndTheServiceStopEndsTheProgram() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs an X display (run under xvfb-run)");
        }
        const QString socket = m_tag + QStringLiteral("_socket");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VAULTEX_NO_SPLASH"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess first;
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(QStringLiteral(VX_VAULTEX_PATH), {QStringLiteral("-minimize")});
        QVERIFY(first.waitForStarted());
        QVERIFY(waitFor([&] { return isListening(socket); }, 20000));
        QVERIFY(!windowIsViewable(QStringLiteral(" Vaultex 2.02")));

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(VX_VAULTEX_PATH), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(waitFor([] { return windowIsViewable(QStringLiteral(" Vaultex 2.02")); }, 10000));
        QCOMPARE(first.state(), QProcess::Running);

        m_fx->stopService(); // sends 10201 to the program's socket
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    }
};

QTEST_MAIN(DesktopProgramTest)
#include "DesktopProgramTest.moc"
