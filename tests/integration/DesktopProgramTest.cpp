// The desktop program over the real daemons: mounting through the mount dialog, the logon
// start's startup list, protection of favourites, a disk mounted from the command line, and
// the program itself run by two real users at once, each started twice (and once with a
// container), and all stopped by the service.
#include "app/core/ContainerProtector.h"
#include "app/core/Settings.h"
#include "app/external/MountEngine.h"
#include "gui/core/BusyQuestion.h"
#include "gui/core/MainFrame.h"
#include "gui/core/MessageBox.h"
#include "gui/core/MountContainerDlg.h"
#include "platform/registry/RegistryStore.h"
#include "support/widgets/testing/Screenshot.h"
#include "support/widgets/testing/WidgetLookup.h"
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
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace vx;
using namespace vx::gui;

namespace {

constexpr const char* kPassword = "correct horse battery";

using vx::testing::child;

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

bool isListening(const QString& socketPath) {
    QFile table(QStringLiteral("/proc/net/unix"));
    if (!table.open(QIODevice::ReadOnly)) {
        return false;
    }
    return QString::fromUtf8(table.readAll()).contains(QLatin1Char(' ') + socketPath + QLatin1Char('\n'));
}

QString output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Whether a window of that title, of the process `pid`, is mapped on the X display.
bool windowIsViewable(const QString& title, qint64 pid) {
    const QString tree =
        output(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    for (const QString& line : tree.split(QLatin1Char('\n'))) {
        if (!line.contains(QLatin1Char('"') + title + QLatin1Char('"'))) {
            continue;
        }
        const QString id = line.trimmed().section(QLatin1Char(' '), 0, 0);
        if (output(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_PID")})
                .trimmed()
                .endsWith(QLatin1String(" ") + QString::number(pid)) &&
            output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id})
                .contains(QLatin1String("IsViewable"))) {
            return true;
        }
    }
    return false;
}

// Counts the paint events of a window and its controls.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    [[nodiscard]] int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget != nullptr && widget->window() == &m_window) {
                ++m_count;
            }
        }
        return false;
    }

private:
    QWidget& m_window;
    int m_count = 0;
};

// A user of the machine made for the test, a member of vaultex, with a runtime folder below
// the fixture's stand-in for /run/user and the X display's key.
struct DesktopUser {
    QString name;
    unsigned uid = 0;
    QString runtimeDir;
};

} // namespace

class DesktopProgramTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::EngineFixture> m_fx;
    engine::IDriveControl* m_engine = nullptr;
    QString m_tag;
    QStringList m_users; // made for the test, removed at its end

    std::string container(const std::string& name) {
        const std::string path = m_fx->path(name);
        auto made =
            m_fx->cli("create " + path + " --password-stdin --size 16", std::string(kPassword) + "\n");
        if (made.exitCode != 0) {
            qWarning("create failed: %s", made.output.c_str());
        }
        return path;
    }

    // Creates `name` (a member of vaultex), with its runtime folder (0700, its own) below the
    // fixture's /run/user and a copy of the X display's key it can read.
    DesktopUser makeUser(const QString& name) {
        const std::string user = name.toStdString();
        (void)testing::run("getent group vaultex >/dev/null || groupadd --system vaultex");
        (void)testing::run("id -u " + user + " >/dev/null 2>&1 || useradd -M -N -s /usr/sbin/nologin " +
                           user);
        (void)testing::run("usermod -a -G vaultex " + user);
        m_users << name;
        DesktopUser made{name, static_cast<unsigned>(std::stoul(testing::run("id -u " + user).output)), {}};
        made.runtimeDir =
            QString::fromStdString(m_fx->userRuntimeRoot()) + QLatin1Char('/') + QString::number(made.uid);
        const std::string folder = made.runtimeDir.toStdString();
        (void)testing::run("chmod o+x " + testing::shellQuote(m_fx->base()) + " && install -d -m 0711 " +
                           testing::shellQuote(m_fx->userRuntimeRoot()) + " && install -d -m 0700 -o " +
                           user + " " + testing::shellQuote(folder) + " && install -d -m 0700 -o " + user +
                           " " + testing::shellQuote(folder + "/config"));
        const QByteArray xauthority = qgetenv("XAUTHORITY");
        if (!xauthority.isEmpty()) {
            (void)testing::run("install -m 0600 -o " + user + " " +
                               testing::shellQuote(xauthority.toStdString()) + " " +
                               testing::shellQuote(folder + "/xauthority"));
        }
        return made;
    }

    // Starts `vaultex` as `user` on this display.
    std::unique_ptr<QProcess> startAs(const DesktopUser& user, const QStringList& arguments,
                                      QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VAULTEX_NO_SPLASH"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), user.runtimeDir);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), user.runtimeDir + QStringLiteral("/config"));
        env.insert(QStringLiteral("HOME"), user.runtimeDir);
        if (env.contains(QStringLiteral("XAUTHORITY"))) {
            env.insert(QStringLiteral("XAUTHORITY"), user.runtimeDir + QStringLiteral("/xauthority"));
        }
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(channels);
        QStringList words{QStringLiteral("--reuid=") + user.name, QStringLiteral("--regid=vaultex"),
                          QStringLiteral("--init-groups"), QStringLiteral(VX_VAULTEX_PATH)};
        process->start(QStringLiteral("setpriv"), words + arguments);
        return process;
    }

    QString socketOf(const DesktopUser& user) const {
        return user.runtimeDir + QStringLiteral("/vaultex/ Vaultex 2.02");
    }

    // The main window over the real engine, set up and shown as the program shows it.
    std::unique_ptr<CMainFrame> showFrame(Settings& settings) {
        auto frame = std::make_unique<CMainFrame>(
            MountContext{*m_engine, engine::mountEngineFunctions(), settings}, nullptr);
        frame->setOpener([](const QString&) {});
        frame->postCreationSetup();
        frame->resize(860, 560);
        frame->show();
        return frame;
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
        m_fx = std::make_unique<testing::EngineFixture>();
        QVERIFY2(m_fx->start(), m_fx->log().c_str());
        m_fx->applyEnvironment();
        m_engine = engine::getToralDriveControl();
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_fx->path("config")));
    }
    void cleanupTestCase() {
        setBusyAnswerHook({});
        m_fx.reset();
        for (const QString& user : m_users) {
            (void)testing::run("userdel " + user.toStdString());
        }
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
        const auto window = showFrame(settings);
        CMainFrame& frame = *window;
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

    void aDiskMountedByTheCommandLineAppearsInTheWindow() {
        const std::string path = container("outside.vxc");
        Settings settings(store());
        CMainFrame frame(MountContext{*m_engine, engine::mountEngineFunctions(), settings}, nullptr);
        frame.setOpener([](const QString&) {});
        frame.postCreationSetup();
        QCOMPARE(frame.diskList()->topLevelItemCount(), 0);
        QElapsedTimer clock;
        auto mounted =
            m_fx->cli("mount " + path + " --password-stdin --letter P", std::string(kPassword) + "\n");
        QVERIFY2(mounted.exitCode == 0, mounted.output.c_str());
        clock.start();
        QVERIFY(waitFor([&] { return frame.diskList()->topLevelItemCount() == 1; }, 2000));
        qInfo("the disk appeared %lld ms after vaultex-cli mount returned", clock.elapsed());
        QCOMPARE(m_fx->cli("unmount P").exitCode, 0);
        QVERIFY(waitFor([&] { return frame.diskList()->topLevelItemCount() == 0; }, 2000));
    }

    // A driver daemon that stops answering (SIGSTOP) costs the window the control client's
    // time limit and never its paint: the list refresh and a mount give up within the limit
    // with the driver's error while the window repaints, and once the daemon goes on the
    // window lists its disk again.
    void aStoppedDriverLeavesTheWindowPaintingAndReportsItsError() {
        constexpr int kLimitMs = 2000;
        qputenv("VAULTEX_CONTROL_TIMEOUT_MS", QByteArray::number(kLimitMs));
        const std::string listed = container("listed.vxc");
        const std::string refused = container("refused.vxc");
        auto mounted =
            m_fx->cli("mount " + listed + " --password-stdin --letter S", std::string(kPassword) + "\n");
        QVERIFY2(mounted.exitCode == 0, mounted.output.c_str());
        Settings settings(store());
        const auto window = showFrame(settings);
        CMainFrame& frame = *window;
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QCOMPARE(frame.diskList()->topLevelItemCount(), 1);
        // The device watcher's report of S settles first: an event during the stopped
        // refresh would ask for one more round, and one more time limit.
        QTest::qWait(1500);

        PaintCounter paints(frame);
        QTimer repaint;
        QObject::connect(&repaint, &QTimer::timeout, frame.diskList()->viewport(),
                         qOverload<>(&QWidget::update));
        repaint.start(40);
        struct Resume {
            int pid;
            ~Resume() { ::kill(pid, SIGCONT); }
        } resume{m_fx->driverPid()};
        QCOMPARE(::kill(m_fx->driverPid(), SIGSTOP), 0);

        QElapsedTimer clock;
        clock.start();
        int before = paints.count();
        frame.refreshDiskList();
        const qint64 refreshMs = clock.elapsed();
        qInfo("refresh with the driver stopped: %lld ms, %d paints", refreshMs, paints.count() - before);
        QVERIFY2(refreshMs >= kLimitMs - 100 && refreshMs < kLimitMs * 3,
                 qPrintable(QString::number(refreshMs)));
        QVERIFY2(paints.count() - before >= 10, qPrintable(QString::number(paints.count() - before)));
        QCOMPARE(frame.diskList()->topLevelItemCount(), 0);
        vx::testing::saveScreenshot(&frame, QStringLiteral("main-window-driver-stopped"));

        // The mount dialog opens and the mount gives up with the driver's error.
        clearMessageLog();
        setNextAnswer(mb::kIdCancel);
        answerNextMountDialog(kPassword);
        clock.restart();
        before = paints.count();
        frame.mountContainer(QString::fromStdString(refused), false);
        const qint64 mountMs = clock.elapsed();
        qInfo("mount with the driver stopped: %lld ms, %d paints", mountMs, paints.count() - before);
        const auto shown = shownMessages();
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY2(shown[0].text.startsWith(QStringLiteral("Can not mount container")),
                 qPrintable(shown[0].text));
        QVERIFY2(shown[0].text.contains(QStringLiteral("is not running")), qPrintable(shown[0].text));
        // The letters, the mount, its second letter and the refresh after it cost a limit each,
        // and so does each refresh a device event asks for meanwhile (loop devices that come
        // and go): the time varies, but the window paints all along (a paint asked for every
        // 40 ms; 10 a second at least).
        QVERIFY2(mountMs < kLimitMs * 20, qPrintable(QString::number(mountMs)));
        QVERIFY2(paints.count() - before >= mountMs / 100,
                 qPrintable(QString::number(paints.count() - before)));

        ::kill(m_fx->driverPid(), SIGCONT);
        frame.refreshDiskList();
        QCOMPARE(frame.diskList()->topLevelItemCount(), 1);
        QCOMPARE(frame.disks().front().letter, 'S');
        qunsetenv("VAULTEX_CONTROL_TIMEOUT_MS");
        QCOMPARE(m_fx->cli("unmount S").exitCode, 0);
    }

    void aNameHeldBySomeoneElseIsReportedNotTakenForARunningProgram() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs an X display (run under xvfb-run)");
        }
        const DesktopUser user = makeUser(m_tag + QStringLiteral("c"));
        // Root's folder where the user's own should be: the program says so instead of
        // ending silently as if it ran already.
        const std::string planted = user.runtimeDir.toStdString() + "/vaultex";
        (void)testing::run("install -d -m 0755 -o root " + testing::shellQuote(planted));
        auto program = startAs(user, {}, QProcess::SeparateChannels);
        QVERIFY(program->waitForStarted());
        QByteArray said;
        QVERIFY(waitFor(
            [&] {
                said += program->readAllStandardError();
                return said.contains("belongs to another user");
            },
            20000));
        QVERIFY2(said.contains(QByteArray::fromStdString(planted)), said.constData());
        QVERIFY(
            waitFor([&] { return windowIsViewable(QStringLiteral("Error"), program->processId()); }, 10000));
        program->kill();
        program->waitForFinished(10000);

        // With the folder its own again, a first start given a container (what a double click
        // in the file manager runs) opens the mount dialog for it.
        (void)testing::run("rm -rf " + testing::shellQuote(planted));
        const std::string box = container("double-clicked.vxc");
        (void)testing::run("chown " + user.name.toStdString() + " " + testing::shellQuote(box));
        auto opened = startAs(user, {QString::fromStdString(box)});
        QVERIFY(opened->waitForStarted());
        QVERIFY(waitFor(
            [&] { return windowIsViewable(QStringLiteral("Mount container..."), opened->processId()); },
            20000));
        opened->kill();
        opened->waitForFinished(10000);
    }

    void eachUsersProgramRunsAndHandsOverToItselfAndTheServiceStopEndsThemAll() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs an X display (run under xvfb-run)");
        }
        const QString title = QStringLiteral(" Vaultex 2.02");
        const DesktopUser users[] = {makeUser(m_tag + QStringLiteral("a")),
                                     makeUser(m_tag + QStringLiteral("b"))};
        std::unique_ptr<QProcess> first[2];
        // Both users' programs start hidden (as at login) and run side by side.
        for (int i = 0; i < 2; ++i) {
            first[i] = startAs(users[i], {QStringLiteral("-minimize")});
            QVERIFY(first[i]->waitForStarted());
        }
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(waitFor([&] { return isListening(socketOf(users[i])); }, 20000),
                     qPrintable(users[i].name));
            QCOMPARE(first[i]->state(), QProcess::Running);
            QVERIFY(!windowIsViewable(title, first[i]->processId()));
        }
        // Each second start hands over to its own user's program.
        for (int i = 0; i < 2; ++i) {
            auto second = startAs(users[i], {});
            QVERIFY(second->waitForFinished(20000));
            QCOMPARE(second->exitCode(), 0);
            QVERIFY2(waitFor([&] { return windowIsViewable(title, first[i]->processId()); }, 10000),
                     qPrintable(users[i].name));
            if (i == 0) {
                QVERIFY(!windowIsViewable(title, first[1]->processId()));
            }
        }
        // A container given to a second start opens the mount dialog in the running program.
        const std::string box = container("handed.vxc");
        (void)testing::run("chmod 0755 " + testing::shellQuote(m_fx->base()) + " && chown " +
                           users[0].name.toStdString() + " " + testing::shellQuote(box));
        auto withFile = startAs(users[0], {QString::fromStdString(box)});
        QVERIFY(withFile->waitForFinished(20000));
        QCOMPARE(withFile->exitCode(), 0);
        QVERIFY(waitFor(
            [&] { return windowIsViewable(QStringLiteral("Mount container..."), first[0]->processId()); },
            10000));

        m_fx->stopService(); // sends 10201 to every user's program (last: the service is gone)
        for (auto& program : first) {
            QVERIFY(program->waitForFinished(10000));
            QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        }
    }
};

QTEST_MAIN(DesktopProgramTest)
#include "DesktopProgramTest.moc"
