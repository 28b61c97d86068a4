// The main window as a Linux desktop user meets it: keys and mnemonics in English and German.

#include "app/external/ToralUtilities.h"
#include "gui/core/BusyQuestion.h"
#include "gui/core/CStaticContainerInfo.h"
#include "gui/core/Language.h"
#include "gui/core/MainFrame.h"
#include "gui/core/MessageBox.h"
#include "gui/core/MountContainerDlg.h"
#include "gui/core/ViewPainting.h"
#include "libs/MountEngine/testing/FakeDesktopEngine.h"
#include "platform/registry/RegistryStore.h"
#include "support/widgets/testing/Screenshot.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace vx;
using namespace vx::gui;

namespace {

// The fake engine's function table, used for the main frame and for the mount dialog.
const engine::MountEngineFunctions& kApi = vx::gui::testing::fakeEngineFunctions();

// The mnemonic letter of a menu text ("" when it has none).
QString mnemonicOf(const QString& text) {
    // Stops one short of the end, so there is a character after each "&" looked at and a lone one
    // at the end counts for nothing. A doubled "&&" is a literal ampersand in Qt and both are
    // skipped: "Cut && &Paste" gives "p". Lower case makes "&S" and "&s" count as the same key.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] != QLatin1Char('&')) {
                return text[i + 1].toLower();
            }
            ++i;
        }
    }
    return {};
}

// Every item of `menu` (a favourite's path and a language name excepted) has a mnemonic,
// and no two items share one. Returns the problems found.
QStringList mnemonicProblems(const QString& where, QMenu* menu, bool skipUntitled = false) {
    QStringList problems;
    QStringList seen;
    for (QAction* action : menu->actions()) {
        // Separators and hidden items cannot be chosen by key, so they need no letter.
        if (action->isSeparator() || !action->isVisible()) {
            continue;
        }
        const QString text = action->menu() != nullptr ? action->menu()->title() : action->text();
        // With the flag set, only items whose object name starts with "command3" are checked. The
        // flag is not passed on to submenus, which are checked in full.
        if (skipUntitled && !action->objectName().startsWith(QLatin1String("command3"))) {
            continue; // the favourites' paths
        }
        const QString letter = mnemonicOf(text);
        if (letter.isEmpty()) {
            problems << QStringLiteral("%1: \"%2\" has no mnemonic").arg(where, text);
        } else if (seen.contains(letter)) {
            problems << QStringLiteral("%1: \"%2\" repeats \"%3\"").arg(where, text, letter);
        }
        // An empty letter is stored too, but does no harm: an item without a mnemonic is caught by
        // the first branch before the list is searched.
        seen << letter;
        if (action->menu() != nullptr) {
            // A submenu starts with its own list of seen letters, because letters compete only
            // within one open menu. The path in front, such as "File > Backup", tells where a
            // problem lies.
            problems << mnemonicProblems(where + QStringLiteral(" > ") + text, action->menu());
        }
    }
    return problems;
}

// The usual dark palette of a Fusion desktop.
QPalette darkPalette() {
    // viewColors reads Base, WindowText and Link from it. This link colour has a contrast of about
    // 4.0 with the base, above the limit of 3.0, so it becomes the accent unchanged.
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    return p;
}

// How many pixels of `image` have exactly `colour`.
int pixelsOf(const QImage& image, const QColor& colour) {
    // Only exact matches count. The blended pixels at smoothed edges of text are left out, so
    // callers compare with a lower bound rather than an exact number.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            count += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
        }
    }
    return count;
}

} // namespace

// Runs the main frame against a fake engine and a settings file in a temporary folder. Each test
// function starts with makeFrame where it needs a window, so disks, favourites and settings do not
// carry over from one to the next. Message boxes are answered in advance with setNextAnswer and
// read back from the message log.
class MainFrameDesktopTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Obtained from the factory in initTestCase and given back with release(), so no smart pointer
    // holds it.
    ToralUtilities::ITranslator* m_translator = nullptr;
    std::unique_ptr<LanguageManager> m_languages;
    std::unique_ptr<vx::gui::testing::FakeDesktopEngine> m_engine;
    std::unique_ptr<Settings> m_settings;
    // Declared last and so destroyed first: the frame works on the engine, the settings and the
    // languages above.
    std::unique_ptr<CMainFrame> m_frame;

    // A frame with one mounted disk (E:), a favourite of it and one of an unmounted file.
    void makeFrame(const QString& language) {
        // The old frame must go before the engine and the settings it refers to are replaced
        // below.
        m_frame.reset();
        m_engine = std::make_unique<vx::gui::testing::FakeDesktopEngine>();
        const std::string registry = m_dir.filePath(QStringLiteral("registry.ini")).toStdString();
        // Removes what an earlier frame saved, so the settings start from their defaults.
        std::remove(registry.c_str());
        m_settings = std::make_unique<Settings>(std::make_shared<platform::RegistryStore>(registry));
        m_settings->language = language.toStdString();
        m_settings->favorites = {"/c/a.vxc", "/c/b.vxc"};
        (void)m_settings->save();
        m_engine->addDisk('E', "/c/a.vxc");
        m_frame = std::make_unique<CMainFrame>(MountContext{*m_engine, kApi, *m_settings}, m_languages.get());
        // Opening a disk does nothing until a test sets an opener of its own.
        m_frame->setOpener([](const QString&) {});
        m_frame->postCreationSetup();
        m_frame->resize(860, 560);
        // Drops whatever was logged during the setup, so a test counts its messages from zero.
        clearMessageLog();
    }

private slots:
    void initTestCase() {
        QVERIFY(ToralUtilities::getToralFactory()->getTranslator(&m_translator));
        m_languages = std::make_unique<LanguageManager>(m_translator);
        // The rows for German would prove nothing if the language were not found.
        QVERIFY(m_languages->languages().contains(QStringLiteral("German")));
    }
    void cleanupTestCase() {
        // The order matters: the frame uses the language manager, which in turn was built on the
        // translator released last.
        m_frame.reset();
        m_languages.reset();
        m_translator->release();
    }
    // Qt Test calls this after every test function and data row.
    void cleanup() { clearMessageLog(); }

    void everyMenuHasMnemonicsOfItsOwn_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "English";
        QTest::newRow("German") << "German";
    }
    // Walks the menu bar, the context menus and the tray menu in one language. Problems are
    // collected rather than checked one by one, so a single failure lists all of them.
    void everyMenuHasMnemonicsOfItsOwn() {
        QFETCH(QString, language);
        makeFrame(language);
        QStringList problems;
        QStringList titles;
        for (QAction* top : m_frame->menuBar()->actions()) {
            const QString title = top->menu()->title();
            const QString letter = mnemonicOf(title);
            // The titles on the bar compete with each other for Alt and a letter, apart from the
            // items inside the menus.
            if (letter.isEmpty() || titles.contains(letter)) {
                problems << QStringLiteral("menu bar: \"%1\"").arg(title);
            }
            titles << letter;
            // The names of languages carry no mnemonics, so only the title of this menu is
            // checked.
            if (top->menu()->objectName() != QLatin1String("languageMenu")) {
                problems << mnemonicProblems(title, top->menu(), top->menu() == m_frame->favoritesMenu());
            }
        }
        // The row passed in picks the kind of menu: -1 for empty space, 0 for the disk E:. The
        // selection is set to match before each call.
        m_frame->diskList()->clearSelection();
        problems << mnemonicProblems(QStringLiteral("disk list, empty space"), m_frame->diskContextMenu(-1));
        m_frame->diskList()->setCurrentItem(m_frame->diskList()->topLevelItem(0));
        problems << mnemonicProblems(QStringLiteral("disk list, a disk"), m_frame->diskContextMenu(0));
        // Row 0 is the favourite that is mounted, row 1 the one that is not, and -1 the space
        // below them.
        for (int row : {0, 1, -1}) {
            if (row >= 0) {
                m_frame->favoritesList()->setCurrentItem(m_frame->favoritesList()->topLevelItem(row));
            }
            problems << mnemonicProblems(QStringLiteral("favourite %1").arg(row),
                                         m_frame->favoriteContextMenu(row));
        }
        problems << mnemonicProblems(QStringLiteral("tray"), m_frame->trayMenu());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Checks the place of the two header commands by comparing action pointers, and their German
    // texts with the mnemonics in them.
    void headerCommandsSitInTheirSubmenu() {
        makeFrame(QStringLiteral("German"));
        auto* backup = m_frame->findChild<QMenu*>(QStringLiteral("backupMenu"));
        QVERIFY(backup != nullptr);
        QCOMPARE(backup->title(), QString::fromUtf8("&Sichern und wiederherstellen"));
        QCOMPARE(backup->actions().size(), 2);
        QCOMPARE(backup->actions()[0], m_frame->action(kCmdBackupHeader));
        QCOMPARE(backup->actions()[1], m_frame->action(kCmdRestoreHeader));
        QCOMPARE(backup->actions()[1]->text(), QString::fromUtf8("Container-Header &wiederherstellen..."));
        auto* file = m_frame->findChild<QMenu*>(QStringLiteral("fileMenu"));
        // A submenu stands in its parent as its menuAction, so this is what the File menu must
        // contain. The command itself must not appear there a second time.
        QVERIFY(file->actions().contains(backup->menuAction()));
        QVERIFY(!file->actions().contains(m_frame->action(kCmdBackupHeader)));
    }

    // Checks first that the keys are assigned, then sends real key presses to see that they reach
    // the right command.
    void standardKeysRunTheirCommands() {
        makeFrame(QStringLiteral("English"));
        struct Row {
            int command;
            QKeySequence key;
        };
        // Delete stands here twice, for disks and for favourites; which command runs depends on
        // the list that has the focus, as the key presses below show.
        const Row rows[] = {
            {kCmdQuit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
            {kCmdContents, QKeySequence(Qt::Key_F1)},
            {kCmdCreateContainer, QKeySequence(Qt::CTRL | Qt::Key_N)},
            {kCmdMount, QKeySequence(Qt::CTRL | Qt::Key_O)},
            {kCmdUnmount, QKeySequence(Qt::Key_Delete)},
            {kCmdRemoveFavorite, QKeySequence(Qt::Key_Delete)},
        };
        for (const auto& row : rows) {
            // Asks only whether the key is among the shortcuts, so a command may have others as
            // well.
            QVERIFY2(m_frame->action(row.command)->shortcuts().contains(row.key),
                     qPrintable(QString::number(row.command)));
        }

        m_frame->show();
        // Shortcuts work only in the active window, so the key presses have to wait for it.
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
        // Delete on a disk asks to unmount it; on a favourite, to remove the favourite.
        m_frame->diskList()->setFocus();
        m_frame->diskList()->setCurrentItem(m_frame->diskList()->topLevelItem(0));
        // The answer is set before the key, as the question is asked while the key is handled. No
        // keeps E: mounted, and the Enter check further down needs it.
        setNextAnswer(mb::kIdNo);
        QTest::keyClick(m_frame->diskList(), Qt::Key_Delete);
        QCOMPARE(shownMessages().size(), std::size_t{1});
        QCOMPARE(shownMessages()[0].text, QStringLiteral("Are you sure you want to unmount disk E:?"));
        // Emptied so that the next question is again the only one in the log.
        clearMessageLog();
        m_frame->favoritesList()->setFocus();
        // The second favourite, /c/b.vxc, whose file is not mounted.
        m_frame->favoritesList()->setCurrentItem(m_frame->favoritesList()->topLevelItem(1));
        setNextAnswer(mb::kIdNo);
        QTest::keyClick(m_frame->favoritesList(), Qt::Key_Delete);
        QCOMPARE(shownMessages().size(), std::size_t{1});
        QCOMPARE(shownMessages()[0].text, QStringLiteral("Are you sure?"));

        // F5 reads the disks again; Enter on a disk opens it as a double click does.
        QSignalSpy refreshed(m_frame.get(), &CMainFrame::diskListRefreshed);
        QTest::keyClick(m_frame->diskList(), Qt::Key_F5);
        QCOMPARE(refreshed.size(), 1);
        QStringList opened;
        // Records the paths instead of opening them.
        m_frame->setOpener([&opened](const QString& path) { opened << path; });
        m_frame->diskList()->setFocus();
        m_frame->diskList()->setCurrentItem(m_frame->diskList()->topLevelItem(0));
        QTest::keyClick(m_frame->diskList(), Qt::Key_Return);
        QCOMPARE(opened, QStringList{QStringLiteral("/media/vaultex/E")});

        // Alt+F opens the File menu.
        auto* file = m_frame->findChild<QMenu*>(QStringLiteral("fileMenu"));
        // Closes the menu after 200 ms even if the lines below do not get to it. The menu is the
        // timer's context, so the call is dropped if the menu is deleted first.
        QTimer::singleShot(200, file, [file] { file->close(); });
        QTest::keyClick(m_frame.get(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(file->isVisible());
        file->close();
        m_frame->hide();
    }

    // Uses a real process as the one that keeps a disk busy, so the question must name a program
    // that is really running, with its process id.
    void busyUnmountAllNamesTheProgramsOfEachDisk() {
        makeFrame(QStringLiteral("English"));
        // Moves the fake's mount folder into the temporary one, where a real directory F can be
        // made. This comes before the disk is added, and the directory before the process that
        // starts in it.
        m_engine->mountRoot = m_dir.path().toStdString() + "/";
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("F")));
        // A program working in the disk's folder keeps it busy.
        QProcess holder;
        holder.setWorkingDirectory(m_dir.filePath(QStringLiteral("F")));
        // Sleeps far longer than the test takes and is ended below.
        holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(holder.waitForStarted());
        m_engine->addDisk('F', "/c/b.vxc");
        m_engine->busy = {'F'};
        m_frame->refreshDiskList();
        QString asked;
        // Takes the place of the question about busy disks and keeps its text. It refers to a
        // local variable, so it is removed right after the command.
        setBusyAnswerHook([&asked](const QString& text) {
            asked = text;
            return BusyAnswer::Cancel;
        });
        // Answers the confirmation of the command itself; the question about busy disks goes to
        // the hook.
        setNextAnswer(mb::kIdYes);
        QVERIFY(m_frame->runCommand(kCmdUnmountAll));
        setBusyAnswerHook({});
        QVERIFY2(asked.startsWith(QStringLiteral("Some disks are being used.")), qPrintable(asked));
        // Built while the process still runs, because processId() gives 0 once it has ended.
        const QString named =
            QStringLiteral("\n\nF: Programs using files on the disk: sleep (%1)").arg(holder.processId());
        holder.kill();
        holder.waitForFinished();
        QVERIFY2(asked.contains(named), qPrintable(asked));
        QVERIFY2(!asked.contains(QStringLiteral("E: Programs")), qPrintable(asked)); // E: holds nothing
    }

    // Unmounts the user did not start say so where a hidden window's user sees it.
    void automaticUnmountsNotifyTheUser() {
        makeFrame(QStringLiteral("English"));
        QStringList told;
        m_frame->setNotifier([&told](const QString& text) { told << text; });

        // Inactivity: E: goes, the busy F: stays.
        m_engine->addDisk('F', "/c/b.vxc");
        m_engine->busy = {'F'};
        m_frame->refreshDiskList();
        // Reports 16 minutes in milliseconds, 960000, which is past the 15 minutes named in the
        // expected text. The period is not set here, so the default applies.
        m_frame->setIdleTimeSource([] { return std::optional<qint64>(16 * 60000); });
        m_settings->autoUnmount = true;
        // Called directly, so the test need not wait for a timer.
        m_frame->checkInactivity();
        QCOMPARE(told, QStringList{QStringLiteral("Disks unmounted after 15 minutes of inactivity: E:\n"
                                                  "Disks in use stay mounted: F:")});

        // The forcible hot key.
        told.clear();
        // Runs the action stored with the hot key, without needing a global key in the session.
        // Only F: is left after the first case, and being busy does not save it this time.
        m_settings->findHotKey(kHotKeyUnmountAllForcibly)->action();
        QCOMPARE(told, QStringList{QStringLiteral("Disks unmounted by hot key: F:")});

        // The hot key that asks first: No unmounts nothing and tells nothing.
        told.clear();
        // G: is now the only disk and is not busy, so nothing but the answer No keeps it mounted.
        m_engine->busy.clear();
        m_engine->addDisk('G', "/c/c.vxc");
        m_frame->refreshDiskList();
        setNextAnswer(mb::kIdNo);
        m_settings->findHotKey(kHotKeyUnmountAll)->action();
        QVERIFY(told.isEmpty());

        // An unplugged medium.
        m_engine->addDisk('H', "/c/d.vxc");
        // Only H: has lost its medium. G:, left from the case before, shows that a disk with its
        // medium is spared.
        m_engine->withoutMedia = {'H'};
        m_frame->refreshDiskList();
        setNextAnswer(mb::kIdOk);
        m_frame->onVolumeRemoved();
        QCOMPARE(told, QStringList{QStringLiteral(
                           "Disks unmounted forcibly because their medium was unplugged: H:")});
        QCOMPARE(m_frame->diskList()->topLevelItemCount(), 1); // G: stays
    }

    // Checks the colours first as numbers under a light palette, then by contrast under dark ones,
    // and last in the pixels of a painted tile.
    void viewColorsComeFromThePalette() {
        // Qt's light palette gives the views' classic colours.
        const ViewColors light = viewColors(
            QPalette(Qt::black, QColor(239, 239, 239), Qt::white, Qt::black, Qt::gray, Qt::black, Qt::white));
        // The accent takes 55 of 255 parts over white: red and green fall from 255 to 200, while
        // blue is 255 in both colours and stays.
        QCOMPARE(light.tint, QColor(200, 200, 255));
        QCOMPARE(light.accent, QColor(0, 0, 255));
        // Here the text colour takes the same share over the accent: black lowers blue from 255 to
        // 200.
        QCOMPARE(light.heading, QColor(0, 0, 200));
        QCOMPARE(light.title, QColor(Qt::black));
        QCOMPARE(light.shadow, QColor(Qt::white));

        // Under a dark palette every text stays readable on what it is drawn on.
        const QPalette dark = darkPalette();
        const ViewColors colors = viewColors(dark);
        const QColor base = dark.color(QPalette::Base);
        // The gradients start at the tint, so texts are checked on it as well as on the plain
        // base.
        for (const auto& [text, background] : {std::pair{colors.accent, base},
                                               {colors.accent, colors.tint},
                                               {colors.heading, colors.tint},
                                               {colors.heading, base},
                                               {colors.title, colors.tint}}) {
            QVERIFY2(contrastRatio(text, background) >= 3.0,
                     qPrintable(text.name() + QStringLiteral(" on ") + background.name()));
        }
        // A link colour that would vanish on the base is made lighter.
        QPalette darkBlue = dark;
        // Pure blue has a contrast of only about 1.8 with this base, so viewColors mixes 60
        // percent white into it. The result is RGB(153, 153, 255), with a contrast of about 6.
        darkBlue.setColor(QPalette::Link, QColor(0, 0, 255));
        QVERIFY(contrastRatio(viewColors(darkBlue).accent, base) >= 3.0);

        // The info tile paints with them: its texts in the accent on the dark base.
        CStaticContainerInfo tile;
        tile.setPalette(dark);
        tile.resize(260, 460);
        tile.showFacts({QStringLiteral("E:"), 64 << 20, 16 << 20, {}, QStringLiteral("ext4"), 1, false});
        const QImage image = tile.grab().toImage();
        // A pixel in the bottom row, where the background must have reached the base colour.
        QCOMPARE(image.pixelColor(2, image.height() - 1), base);
        // The accent of this palette is RGB(42, 130, 218), so these pixels cannot be mistaken for
        // the pure blue counted next.
        QVERIFY(pixelsOf(image, colors.accent) > 100);
        QVERIFY(pixelsOf(image, QColor(0, 0, 255)) > 1000); // the pie's used share keeps its colour
    }

    // What a user sees, in both languages and both looks: the main window with a disk
    // mounted and its info tile, and the mount dialog (under <build>/screenshots).
    void screenshotsInEveryLookAndLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        // Gives four rows, named "English-light", "English-dark", "German-light" and
        // "German-dark".
        for (const char* language : {"English", "German"}) {
            for (const bool dark : {false, true}) {
                QTest::addRow("%s-%s", language, dark ? "dark" : "light") << language << dark;
            }
        }
    }
    // Shows the window and the dialog for real and saves pictures of them. Only the picture of the
    // main window is checked to be non-null; the others are written for people to look at.
    void screenshotsInEveryLookAndLanguage() {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        const QPalette before = QApplication::palette();
        if (dark) {
            // Set for the whole application before the frame is made, so the widgets are built
            // with it. The last line of the test puts the earlier palette back for the next row.
            QApplication::setPalette(darkPalette());
        }
        makeFrame(language);
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        m_frame->diskList()->setCurrentItem(m_frame->diskList()->topLevelItem(0));
        auto* tile = m_frame->findChild<CStaticContainerInfo*>(QStringLiteral("infoTile"));
        QVERIFY(tile != nullptr);
        // Comes after the disk was selected, so these figures replace what the selection showed.
        // The first is one byte less than 1 GiB, and the second is about 30 percent of it.
        tile->showFacts(
            {QStringLiteral("E:"), 1073741823ULL, 322122547ULL, {}, QStringLiteral("ext4"), 1, false});
        // Lets the pending repaints run before the window is captured.
        QTest::qWait(50);
        const QString look = language + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
        QVERIFY(!vx::testing::saveScreenshot(m_frame.get(), QStringLiteral("main-window-") + look).isNull());
        (void)vx::testing::saveScreenshot(tile, QStringLiteral("info-tile-") + look);

        const QTemporaryDir dir;
        // Lives on the stack with the frame as its parent, so it is gone before the next makeFrame
        // deletes that frame.
        MountContainerDlg dialog(MountContext{*m_engine, kApi, *m_settings},
                                 dir.filePath(QStringLiteral("a.vxc")), false, false, m_frame.get());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        (void)vx::testing::saveScreenshot(&dialog, QStringLiteral("mount-dialog-") + look);
        dialog.reject();
        m_frame->hide();
        QApplication::setPalette(before);
    }
};

// Creates the application object and runs the private slots. The moc file is included below
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(MainFrameDesktopTest)
#include "MainFrameDesktopTest.moc"
