// The desktop program's mount meeting a container whose cipher change was interrupted, over
// the real daemons: No leaves it as it is; Yes finishes the change behind the progress window
// and mounts, with every file intact; without a finisher the mount is refused with a message.
#include "app/container/CipherChangeJournal.h"
#include "app/container/ContainerHeader.h"
#include "app/core/Settings.h"
#include "app/external/MountEngine.h"
#include "app/external/ToralUtilities.h"
#include "app/tools/CipherChange.h"
#include "app/tools/ContainerProperties.h"
#include "gui/core/Language.h"
#include "gui/core/MainFrame.h"
#include "gui/core/MessageBox.h"
#include "gui/core/MountContainerDlg.h"
#include "gui/tools/CContainerPropertiesDlg.h"
#include "platform/registry/RegistryStore.h"
#include "support/RefCounted.h"
#include "support/widgets/Tr.h"
#include "support/widgets/testing/Screenshot.h"
#include "tests/integration/EngineFixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace vx;
using namespace vx::gui;

namespace {

// Used both on the tool's standard input when the container is made and in the dialogs later, so
// it has to stay plain Latin-1 text without a line break.
constexpr const char* kPassword = "finish me please";
// Paths relative to the mount point. initTestCase has to create each of them, and their order
// fixes the order of the joined digests.
const char* const kFiles[] = {"a.txt", "sub/b.bin", "big.bin"};

// Types the password into the next mount dialog and presses OK (from a timer: the dialog
// runs its own event loop).
void answerNextMountDialog(const char* password) {
    auto* poll = new QTimer(qApp);
    // Shared with the lambda because the ticks come after this function has returned.
    auto tries = std::make_shared<int>(0);
    poll->setInterval(20);
    // It must be armed before mountContainer is called, since that call blocks while the dialog is
    // open. A modal widget of another type just counts as one more try.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, tries, password] {
        if (auto* dialog = qobject_cast<MountContainerDlg*>(QApplication::activeModalWidget())) {
            poll->deleteLater();
            dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))
                ->setText(QString::fromLatin1(password));
            dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttons"))
                ->button(QDialogButtonBox::Ok)
                ->click();
            return;
        }
        // 3000 ticks of 20 ms give up after about a minute. This only warns; the failure shows in
        // the calling test's own checks.
        if (++*tries > 3000) {
            qWarning("no mount dialog opened");
            poll->deleteLater();
        }
    });
    poll->start();
}

ToralUtilities::Ref<ToralUtilities::ITranslator> translator() {
    ToralUtilities::ITranslator* t = nullptr;
    ToralUtilities::getToralFactory()->getTranslator(&t);
    return ToralUtilities::Ref<ToralUtilities::ITranslator>(t);
}

} // namespace

// The slots share one container and run in declaration order, so they can't be reordered.
// initTestCase leaves a change to Twofish pending, the next two tests must leave it pending, the
// third finishes it, and the German test starts a new change from that finished state.
class MountFinishTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testing::EngineFixture> m_fx;
    engine::IDriveControl* m_engine = nullptr;
    std::string m_path;
    // Taken once, before the first change, and compared after each finished one, so damage from
    // either change would show.
    std::string m_digests;

    [[nodiscard]] std::string journal() const { return CipherChangeJournal::pathFor(m_path); }

    std::string digestsAt(const std::string& mountPoint) const {
        std::string all;
        for (const char* file : kFiles) {
            all += m_fx->digest(mountPoint + "/" + file) + "\n";
        }
        return all;
    }

    // Reads the header anew on each call, so the answer comes from the file and not from an object
    // that took part in the change. 0 means the password opened no slot.
    std::uint32_t cipherOnDisk() const {
        ContainerHeader header(*m_engine);
        return header.openAnySlot(m_path, kPassword) ? header.cipherId() : 0;
    }

    // A change towards `cipher` that stops after its first hot zone, as a crash would leave it.
    void interruptChangeTo(std::uint32_t cipher) {
        // A failed check in this helper returns from the helper alone; the calling test carries on
        // with the failure recorded.
        tools::ContainerProperties properties(*m_engine);
        QCOMPARE(QString::fromStdString(properties.open(m_path, kPassword)), QString());
        properties.chooseCipher(cipher);
        // Answering false at the first progress report asks for the stop. The checks below make
        // sure it came after data was written; a stop before that would leave nothing to finish.
        const auto applied = properties.apply([](std::uint64_t, std::uint64_t) { return false; });
        QVERIFY(!applied.ok);
        QCOMPARE(int(applied.change.status), int(tools::CipherChangeResult::Status::Stopped));
        QVERIFY(applied.change.dataTouched);
        QVERIFY(std::filesystem::exists(journal()));
    }

    // Callers declare their Settings before the frame, so the frame is destroyed first. Keep that
    // order, as the frame's context is built from the caller's object.
    std::unique_ptr<CMainFrame> frame(Settings& settings, bool withFinisher) {
        auto made = std::make_unique<CMainFrame>(
            MountContext{*m_engine, engine::mountEngineFunctions(), settings}, nullptr);
        // An opener that does nothing keeps a successful mount from opening anything on the
        // desktop.
        made->setOpener([](const QString&) {});
        made->postCreationSetup();
        if (withFinisher) {
            made->setChangeFinisher(
                [this](QWidget* parent, const std::string& path, std::string_view password) {
                    return tools::finishInterruptedChange(parent, path, password, *m_engine);
                });
        }
        made->resize(860, 560);
        made->show();
        return made;
    }

    // Each call makes a new store over the same file in the fixture's folder.
    std::shared_ptr<platform::RegistryStore> store() const {
        return std::make_shared<platform::RegistryStore>(m_fx->path("registry.ini"));
    }

    // Yes to the question: the change is finished behind the progress window (whose picture
    // is taken as `screenshot`), then the container mounts with every file as it was.
    void finishThroughTheMountDialog(std::uint32_t expectedCipher, const QString& screenshot) {
        Settings settings(store());
        auto main = frame(settings, true);
        QString caption;
        // -1 means no progress window has been seen yet, which is what the later check for at
        // least 0 relies on.
        int lastValue = -1;
        QTimer watch;
        watch.setInterval(5);
        // mountContainer blocks, so these ticks run inside the event loops it starts. The captured
        // locals are declared before the timer and outlive it.
        connect(&watch, &QTimer::timeout, this, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() != QLatin1String("progressWindow") || !top->isVisible()) {
                    continue;
                }
                caption = top->windowTitle();
                const int value = top->findChild<QProgressBar*>(QStringLiteral("progress"))->value();
                // The first sight is always pictured, later ones only while the bar grows and
                // stays below 1000. With 0, 400, 1000 the last picture is taken at 400, so it
                // shows a change under way.
                if (lastValue < 0 || (value > lastValue && value < 1000)) {
                    lastValue = value;
                    (void)vx::testing::saveScreenshot(top, screenshot);
                }
            }
        });
        watch.start();
        // Emptied first so that the count of one below covers this mount alone. The answer and the
        // dialog timer must also be ready before the blocking call.
        clearMessageLog();
        setNextAnswer(mb::kIdYes);
        answerNextMountDialog(kPassword);
        main->mountContainer(QString::fromStdString(m_path), false);
        watch.stop();

        const auto shown = shownMessages();
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(shown[0].text, vx::tr(tools::kMsgChangePending));
        QCOMPARE(shown[0].caption, vx::tr("Warning"));
        QCOMPARE(caption, vx::tr(tools::kMsgChangingCipher));
        QVERIFY(lastValue >= 0);
        QVERIFY(!std::filesystem::exists(journal()));
        QCOMPARE(cipherOnDisk(), expectedCipher);
        // This has to pass before front() is used on the next line, because a refused mount leaves
        // the list empty.
        QCOMPARE(main->disks().size(), std::size_t(1));
        QCOMPARE(digestsAt(main->disks().front().mountPoint), m_digests);
        // Leaves the container free for the next change. A check that fails above returns early
        // and leaves it mounted.
        QVERIFY(m_engine->unmountAll(true));
    }

private slots:
    void initTestCase() {
        if (::geteuid() != 0) {
            QSKIP("needs root, FUSE and loop devices");
        }
        m_fx = std::make_unique<testing::EngineFixture>();
        QVERIFY2(m_fx->start(), m_fx->log().c_str());
        // The fixture's environment is set before the engine is fetched, so that the engine finds
        // it in place from the start.
        m_fx->applyEnvironment();
        m_engine = engine::getToralDriveControl();
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_fx->path("config")));

        // 48 MiB: the first hot zone (16 MiB) is written before the stop, the rest is left.
        m_path = m_fx->path("box.vxc");
        auto made =
            m_fx->cli("create " + m_path + " --password-stdin --size 48", std::string(kPassword) + "\n");
        QVERIFY2(made.exitCode == 0, made.output.c_str());
        auto mounted =
            m_fx->cli("mount " + m_path + " --password-stdin --letter M", std::string(kPassword) + "\n");
        QVERIFY2(mounted.exitCode == 0, mounted.output.c_str());
        const std::string root = m_fx->mountPoint('M');
        m_fx->writeText(root + "/a.txt", "a file that must survive");
        // big.bin alone is 30,000,000 bytes and the first hot zone 16,777,216, so at least
        // 13,222,784 bytes of it lie outside that zone. The interrupted container therefore holds
        // file data on both sides of the stop.
        auto filled =
            m_fx->shell("mkdir -p '" + root + "/sub' && head -c 300000 /dev/urandom > '" + root +
                        "/sub/b.bin' && head -c 30000000 /dev/urandom > '" + root + "/big.bin' && sync");
        QVERIFY2(filled.exitCode == 0, filled.output.c_str());
        // Must be read while mounted and before the change begins.
        m_digests = digestsAt(root);
        QCOMPARE(m_fx->cli("unmount M").exitCode, 0);
        interruptChangeTo(CIPHER_TWOFISH256);
    }

    void cleanupTestCase() {
        // Repeated here because the German test returns before its own unload if one of its checks
        // fails.
        translator()->unload();
        m_fx.reset();
    }

    void withoutAFinisherTheMountIsRefusedWithAMessage() {
        // A digest of the whole container file, so even a rewritten header would show as a
        // difference.
        const std::string before = m_fx->digest(m_path);
        Settings settings(store());
        auto main = frame(settings, false);
        clearMessageLog();
        setNextAnswer(mb::kIdCancel);
        answerNextMountDialog(kPassword);
        main->mountContainer(QString::fromStdString(m_path), false);
        const auto shown = shownMessages();
        QCOMPARE(shown.size(), std::size_t(1));
        // Compares English text, so it has to run before a language is loaded.
        QVERIFY2(shown[0].text.contains(
                     QStringLiteral("was interrupted. Finish it in the container's properties")),
                 qPrintable(shown[0].text));
        QVERIFY(main->disks().empty());
        QCOMPARE(m_fx->digest(m_path), before);
    }

    void noToTheQuestionMountsNothingAndKeepsTheJournal() {
        const std::string before = m_fx->digest(m_path);
        Settings settings(store());
        auto main = frame(settings, true);
        clearMessageLog();
        setNextAnswer(mb::kIdNo);
        answerNextMountDialog(kPassword);
        main->mountContainer(QString::fromStdString(m_path), false);
        const auto shown = shownMessages();
        QCOMPARE(shown.size(), std::size_t(1)); // nothing more after No
        QCOMPARE(shown[0].text, vx::tr(tools::kMsgChangePending));
        QVERIFY(main->disks().empty());
        // The journal is also what the next test needs in order to be asked the question at all.
        QVERIFY(std::filesystem::exists(journal()));
        QCOMPARE(m_fx->digest(m_path), before);
    }

    void yesFinishesTheChangeAndMounts() {
        // The finisher is handed no cipher, so ending at Twofish shows that the target came from
        // what the interrupted change left behind.
        finishThroughTheMountDialog(CIPHER_TWOFISH256, QStringLiteral("mount-finish-progress-English"));
    }

    void theQuestionAndTheProgressInGerman() {
        // English needs no file and must come first: German stays loaded after the loop for the
        // rest of this test.
        for (const QString& language : {QStringLiteral("English"), QStringLiteral("German")}) {
            if (language != QLatin1String("English")) {
                QVERIFY(translator()->load(QDir(LanguageManager::languageFolder()).filePath(language)));
            }
            std::unique_ptr<QMessageBox> box(createMessageBox(nullptr, vx::tr(tools::kMsgChangePending),
                                                              vx::tr("Warning"),
                                                              mb::kYesNo | mb::kIconWarning, false));
            box->show();
            (void)vx::testing::saveScreenshot(box.get(), QStringLiteral("mount-finish-question-") + language);
        }
        // The helper compares messages with vx::tr on both sides, which would also pass
        // untranslated. This check and the one after the helper show that the texts really were
        // German.
        QVERIFY(vx::tr(tools::kMsgChangePending).startsWith(QStringLiteral("Eine Änderung")));
        // Back to AES, interrupted again, and finished from the German mount dialog.
        interruptChangeTo(CIPHER_AES256);
        finishThroughTheMountDialog(CIPHER_AES256, QStringLiteral("mount-finish-progress-German"));
        QVERIFY(vx::tr(tools::kMsgChangingCipher) != QLatin1String(tools::kMsgChangingCipher));
        translator()->unload();
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(MountFinishTest)
#include "MountFinishTest.moc"
