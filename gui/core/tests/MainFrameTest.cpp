/*
 * Runs the main window against a fake engine and checks its lists, menus, dialogs and settings. A
 * test changes the engine's disks or the settings directly, has the window reread them, runs a
 * command and then looks at the widgets, the engine's recorded unmount calls and the log of shown
 * messages. Message boxes and modal dialogs hold up the caller, so their answers must be arranged
 * before the call that opens them. The engine, settings and window are new for each test, while
 * the temporary directory is shared by all of them.
 */
#include "gui/core/MainFrame.h"

#include "app/container/ContainerHeader.h"
#include "gui/core/BusyQuestion.h"
#include "gui/core/MessageBox.h"
#include "gui/core/MountContainerDlg.h"
#include "gui/core/OrganizeFavoritesDlg.h"
#include "libs/MountEngine/testing/FakeDesktopEngine.h"
#include "platform/registry/RegistryStore.h"
#include "support/widgets/testing/Screenshot.h"
#include "support/widgets/testing/WidgetLookup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>
#include <functional>

using namespace vx;
using namespace vx::gui;

namespace {

std::uint32_t g_lastError = 0;
engine::IDriveControl* fakeControl() {
    return nullptr;
}
// Only the code for a letter in use has its own text; all others share one.
const char* describe(std::uint32_t code) {
    return code == engine::kErrorLetterInUse ? "The drive letter is in use." : "Something failed.";
}
std::uint32_t lastError() {
    return g_lastError;
}
// The function table handed to the window beside the fake engine. It offers no drive control, and
// the mounts that the tests look at are those of the FakeDesktopEngine.
const engine::MountEngineFunctions kApi{&fakeControl, &describe, &lastError};

// A control of a window by its object name.
using vx::testing::child;

// Runs `act` on the next modal dialog of type T as soon as it is open.
template <class T> void whenDialogOpens(std::function<void(T&)> act) {
    // The timer fires only when an event loop runs, normally that of the dialog itself, so this
    // must be called before the code that opens the dialog. `act` is captured by copy because this
    // function has returned by then.
    QTimer::singleShot(0, [act] {
        for (int i = 0; i < 200; ++i) {
            // A modal window of another type does not match, and the search goes on. After 200
            // tries of 10 ms, about two seconds, it gives up with a warning.
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
                act(*dialog);
                return;
            }
            // qWait keeps handling events, so the dialog can still open while this loop waits for
            // it.
            QTest::qWait(10);
        }
        qWarning("no dialog opened");
    });
}

// Clicks `text` in the popup menu that opens next (a context menu runs its own loop).
void whenMenuOpensClick(const QString& text) {
    // As with whenDialogOpens, this is called first and the menu is opened afterwards; the timer
    // then fires inside the menu's own loop.
    QTimer::singleShot(0, [text] {
        for (int i = 0; i < 200; ++i) {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions()) {
                    if (action->text() == text) {
                        // A real click at the middle of the item goes through the menu's mouse
                        // handling, which closes the menu and ends its loop. The text must match
                        // exactly, "&" included.
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                        return;
                    }
                }
                // Without this the menu's loop would keep running and the test would hang on the
                // missing item.
                menu->close();
                qWarning("no item %s", qPrintable(text));
                return;
            }
            QTest::qWait(10);
        }
        qWarning("no menu opened");
    });
}

// Each item of `menu` as "text [key] (off)" ("-" for a separator), for comparing menus.
QStringList itemsOf(QMenu* menu) {
    QStringList items;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            items << QStringLiteral("-");
            continue;
        }
        // An action that opens a submenu is shown by the submenu's title and " >".
        QString item = a->menu() != nullptr ? a->menu()->title() + QStringLiteral(" >") : a->text();
        if (!a->shortcut().isEmpty()) {
            item += QStringLiteral(" [%1]").arg(a->shortcut().toString());
        }
        items << item + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return items;
}

} // namespace

// Qt Test calls init() before and cleanup() after each test slot, all on one object. What a test
// needs must therefore be set up in its own body or in init(), not left over from another slot.
class MainFrameTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so containers made by one test are still there in the
    // next. The names "missing.vxc" and "none.vxc" stand for files that do not exist, so no test
    // may create them.
    QTemporaryDir m_dir;
    std::unique_ptr<vx::gui::testing::FakeDesktopEngine> m_engine;
    std::unique_ptr<Settings> m_settings;
    // Built with references to the engine and the settings above, so it has to be destroyed before
    // them.
    std::unique_ptr<CMainFrame> m_frame;
    // The paths the window passed to its opener, in order; nothing is really opened.
    std::vector<QString> m_opened;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes a container file with a data size of 1 << 20 (1048576) bytes and `letter` as its
    // default drive letter, the one that "Default" in the mount dialog refers to. A failure only
    // logs a warning and the path is returned all the same, so it shows up later, when the test
    // mounts the file.
    QString makeContainer(const QString& name, const std::string& password, char letter = 'E') {
        ContainerHeader header(*m_engine);
        header.reset();
        header.setDataSize(1 << 20);
        header.setDefaultLetter(letter);
        header.setCipherId(1);
        if (!header.createOrExtend(path(name).toStdString(), password, {}, true)) {
            qWarning("container not made");
        }
        return path(name);
    }

private slots:
    void init() {
        m_engine = std::make_unique<vx::gui::testing::FakeDesktopEngine>();
        auto store = std::make_shared<platform::RegistryStore>(path("registry.ini").toStdString());
        // Several tests save their settings to this file in the shared directory. It is removed so
        // that one test's favourites do not reach the next.
        std::remove(path("registry.ini").toStdString().c_str());
        m_settings = std::make_unique<Settings>(store);
        // There is no language manager here, and the tests compare the English texts.
        m_frame = std::make_unique<CMainFrame>(MountContext{*m_engine, kApi, *m_settings}, nullptr);
        m_opened.clear();
        m_frame->setOpener([this](const QString& p) { m_opened.push_back(p); });
        // Having a launcher is what enables a tool's command. This one is never expected to do
        // anything; commands without a launcher, such as kCmdWipeManager, stay greyed.
        m_frame->setToolLauncher(kCmdTextEncrypter, [](QWidget*) { return false; });
        m_frame->postCreationSetup();
        m_frame->resize(860, 560);
        // Comes last, so that a test starts with an empty log and can count messages from zero.
        clearMessageLog();
    }
    void cleanup() {
        // The hook is set outside the window and may hold references to a finished test's local
        // variables, so it has to go before the next test.
        setBusyAnswerHook({});
        // The window goes first because it was given references to the settings and the engine.
        m_frame.reset();
        m_settings.reset();
        m_engine.reset();
    }

    void commandsAreEnabledByTheSelectionAndTheLists() {
        // `empty` is the expected state with no disks and no favourites, `selected` the one with
        // the disk E: selected.
        struct Row {
            int command;
            bool empty;
            bool selected;
        };
        const Row rows[] = {
            {kCmdMount, true, true},
            {kCmdUnmount, false, true},
            {kCmdUnmountAll, false, true},
            {kCmdExplore, false, true},
            {kCmdFormat, false, true},
            {kCmdProperties, false, true},
            {kCmdAddToFavorites, false, true},
            {kCmdOrganizeFavorites, true, true},
            {kCmdQuit, true, true},
            {kCmdTextEncrypter, true, true}, // launcher given
            {kCmdWipeManager, false, false}, // no launcher: greyed
            {kCmdFavoriteFirst, false, false},
        };
        for (const auto& row : rows) {
            // The message is the command's number, which tells which row of the table failed.
            QVERIFY2(m_frame->isEnabled(row.command) == row.empty, qPrintable(QString::number(row.command)));
        }
        QCOMPARE(m_frame->statusText(), QStringLiteral("There are no mounted containers"));

        m_engine->addDisk('E', path("a.vxc").toStdString());
        // The empty path makes this a RAM disk, listed as "RAM" instead of "Container".
        m_engine->addDisk('G', "", 0); // a RAM disk
        // The disks were added behind the window's back, so it has to be told to read them again.
        m_frame->refreshDiskList();
        QCOMPARE(m_frame->diskList()->topLevelItemCount(), 2);
        QCOMPARE(m_frame->statusText(), QStringLiteral("Containers mounted: 2"));
        QCOMPARE(m_frame->diskList()->topLevelItem(0)->text(0), QStringLiteral("E:"));
        QCOMPARE(m_frame->diskList()->topLevelItem(0)->text(2), QStringLiteral("Container"));
        QCOMPARE(m_frame->diskList()->topLevelItem(1)->text(2), QStringLiteral("RAM"));
        // Two disks are listed but none is selected: the command for one disk is off, the command
        // for all of them is on.
        QVERIFY(!m_frame->isEnabled(kCmdUnmount));
        QVERIFY(m_frame->isEnabled(kCmdUnmountAll));

        m_frame->diskList()->setCurrentItem(m_frame->diskList()->topLevelItem(0));
        for (const auto& row : rows) {
            QVERIFY2(m_frame->isEnabled(row.command) == row.selected,
                     qPrintable(QString::number(row.command)));
        }
        QVERIFY(m_frame->runCommand(kCmdAddToFavorites));
        QCOMPARE(m_settings->favorites.size(), std::size_t{1});
        QVERIFY(!m_frame->isEnabled(kCmdAddToFavorites)); // already a favourite
        QVERIFY(m_frame->isEnabled(kCmdFavoriteFirst));
        // Favourites take consecutive command numbers from kCmdFavoriteFirst. With one favourite
        // only the first number is in use.
        QVERIFY(!m_frame->isEnabled(kCmdFavoriteFirst + 1));
        // The favourite counts as mounted because its path is that of the disk E:.
        QCOMPARE(m_frame->favoritesList()->topLevelItem(0)->text(1), QStringLiteral("Mounted"));

        m_frame->diskList()->setCurrentItem(m_frame->diskList()->topLevelItem(1));
        QVERIFY(!m_frame->isEnabled(kCmdAddToFavorites)); // a RAM disk has no file

        m_frame->diskList()->setCurrentItem(m_frame->diskList()->topLevelItem(0));
        QVERIFY(m_frame->runCommand(kCmdExplore));
        // The opener gets the disk's mount point, not the path of its container file.
        QCOMPARE(m_opened, std::vector<QString>{QStringLiteral("/media/vaultex/E")});
    }

    // The context menu functions take the row under the cursor, or -1 for the empty space below
    // the rows. Calling them directly returns the menu without opening it, so nothing blocks.
    void contextMenusFollowWhatIsUnderTheCursor() {
        m_engine->addDisk('E', path("a.vxc").toStdString());
        m_settings->favorites = {path("a.vxc").toStdString(), path("b.vxc").toStdString()};
        m_frame->refreshDiskList();
        const auto texts = [](QMenu* menu) {
            QStringList list;
            for (QAction* a : menu->actions()) {
                if (!a->isSeparator()) {
                    list << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
                }
            }
            return list;
        };
        m_frame->diskList()->clearSelection();
        QCOMPARE(texts(m_frame->diskContextMenu(-1)), (QStringList{"&Mount...", "Unmount &all..."}));
        m_frame->diskList()->setCurrentItem(m_frame->diskList()->topLevelItem(0));
        QMenu* overRow = m_frame->diskContextMenu(0);
        QCOMPARE(overRow->defaultAction()->text(), QStringLiteral("&Explore"));
        // Off because a.vxc, the container of E:, is already among the favourites.
        QVERIFY(texts(overRow).contains(QStringLiteral("Add to fa&vorites (off)")));

        // A mounted favourite selects its disk; an unmounted one offers to mount.
        m_frame->favoritesList()->setCurrentItem(m_frame->favoritesList()->topLevelItem(0));
        // Selecting the favourite a.vxc also selected E: in the disk list; selecting b.vxc, which
        // is not mounted, clears that selection again.
        QCOMPARE(m_frame->diskList()->selectedItems().size(), 1);
        QCOMPARE(m_frame->favoriteContextMenu(0)->defaultAction()->text(), QStringLiteral("&Explore"));
        m_frame->favoritesList()->setCurrentItem(m_frame->favoritesList()->topLevelItem(1));
        QVERIFY(m_frame->diskList()->selectedItems().isEmpty());
        QCOMPARE(m_frame->favoriteContextMenu(1)->defaultAction()->text(), QStringLiteral("&Mount..."));
        QVERIFY(texts(m_frame->favoriteContextMenu(-1)).contains(QStringLiteral("&Organize favorites...")));

        QCOMPARE(m_frame->trayMenu()->defaultAction()->text(), QStringLiteral("&Show"));
        // With no disks left, the tray menu must grey its item for unmounting all.
        m_engine->mounts.clear();
        m_frame->refreshDiskList();
        QVERIFY(texts(m_frame->trayMenu()).contains(QStringLiteral("Unmount &all... (off)")));
    }

    // Commands reached the way a user reaches them: the toolbar, a context menu, a key, a
    // favourite's item in the Favorites menu and the tray menu; a greyed item does nothing.
    void commandsRunFromTheToolbarMenusAndKeys() {
        int created = 0;
        m_frame->setToolLauncher(kCmdCreateContainer, [&created](QWidget*) {
            ++created;
            return true;
        });
        // The default letter F matters further down: the mount dialog is accepted with its letter
        // untouched, so the container has to appear as F:.
        const QString favorite = makeContainer("b.vxc", "x", 'F');
        m_settings->favorites = {favorite.toStdString()};
        m_engine->addDisk('E', path("a.vxc").toStdString());
        m_frame->refreshDiskList();
        m_frame->show();
        // Key shortcuts reach only an active window, so being visible is not enough here.
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
        auto* bar = m_frame->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
        auto* unmount = qobject_cast<QToolButton*>(bar->widgetForAction(m_frame->action(kCmdUnmount)));
        QVERIFY(unmount != nullptr);

        // No disk selected: the toolbar's Unmount is greyed and does nothing.
        m_frame->diskList()->clearSelection();
        QVERIFY(!unmount->isEnabled());
        QTest::mouseClick(unmount, Qt::LeftButton);
        QVERIFY(!m_frame->runCommand(kCmdUnmount));
        QVERIFY(shownMessages().empty());

        // The disk's context menu: Explore opens its mount point.
        const QTreeWidgetItem* disk = m_frame->diskList()->topLevelItem(0);
        // Must come before the signal, because the menu runs its loop inside the emit and returns
        // only once an item was clicked.
        whenMenuOpensClick(QStringLiteral("&Explore"));
        // The position is the middle of the row, from which the window finds the disk that was
        // meant.
        emit m_frame->diskList()->customContextMenuRequested(
            m_frame->diskList()->visualItemRect(disk).center());
        QCOMPARE(m_opened, std::vector<QString>{QStringLiteral("/media/vaultex/E")});

        // Selected (the context menu selected it): the toolbar's Unmount asks and unmounts.
        QVERIFY(unmount->isEnabled());
        // The question is asked while the click is being handled, so its answer is queued first.
        setNextAnswer(mb::kIdYes);
        QTest::mouseClick(unmount, Qt::LeftButton);
        QCOMPARE(shownMessages().at(0).text, QStringLiteral("Are you sure you want to unmount disk E:?"));
        // Each recorded call is a letter and whether it was forced. A disk that is not busy takes
        // one unforced call.
        QCOMPARE(m_engine->unmountCalls, (std::vector<std::pair<char, bool>>{{'E', false}}));
        QCOMPARE(m_frame->diskList()->topLevelItemCount(), 0);
        QVERIFY(!unmount->isEnabled());

        // Ctrl+N reaches the creation wizard's launcher; Ctrl+Q asks before quitting.
        m_frame->activateWindow(); // the closed context menu leaves no window active
        QVERIFY(QTest::qWaitForWindowActive(m_frame.get()));
        QTest::keyClick(m_frame.get(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(created, 1);
        // Drops the unmount question, so that at(0) below is the question about quitting.
        clearMessageLog();
        setNextAnswer(mb::kIdNo);
        QTest::keyClick(m_frame.get(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(shownMessages().at(0).text, QStringLiteral("Are you sure you want to quit?"));
        QVERIFY(!m_frame->quitting());

        // A favourite's item mounts its container through the mount dialog; its number
        // names the same item.
        QAction* item = m_frame->action(kCmdFavoriteFirst);
        QVERIFY(item != nullptr);
        QCOMPARE(item, m_frame->favoritesMenu()->actions().at(0));
        QCOMPARE(item->text(), favorite);
        // A number past the last favourite has no action, and running it reports false instead of
        // failing.
        QVERIFY(m_frame->action(kCmdFavoriteFirst + 1) == nullptr);
        QVERIFY(!m_frame->runCommand(kCmdFavoriteFirst + 1));
        // Only the password is filled in; everything else keeps the value the dialog opened with.
        whenDialogOpens<MountContainerDlg>([](MountContainerDlg& dialog) {
            child<QLineEdit>(dialog, "passwordEdit")->setText(QStringLiteral("x"));
            dialog.accept();
        });
        item->trigger();
        QCOMPARE(m_engine->mounts.size(), std::size_t{1});
        QCOMPARE(m_engine->mounts[0].letter, 'F');
        QCOMPARE(m_frame->diskList()->topLevelItemCount(), 1);

        // The tray menu's Show brings the hidden window back.
        m_frame->hide();
        QAction* show = m_frame->trayMenu()->defaultAction();
        // The same action object, not a second one with the same text, so its state cannot differ
        // between the two.
        QCOMPARE(show, m_frame->action(kCmdShow));
        show->trigger();
        QVERIFY(m_frame->isVisible());
        m_frame->hide();
    }

    // The menus, the toolbar and the context menus as a user sees them, with no disk
    // selected and with one: every item greyed exactly when its command is disabled
    // (screenshots commands-<where>-<none|selected>).
    void menusAndToolbarFollowTheSelection() {
        m_engine->addDisk('E', path("a.vxc").toStdString());
        m_settings->favorites = {path("a.vxc").toStdString(), path("b.vxc").toStdString()};
        m_frame->refreshDiskList();
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        auto* bar = m_frame->findChild<QToolBar*>(QStringLiteral("mainToolBar"));
        // Differences are collected and reported together at the end, so one wrong item does not
        // stop the remaining menus from being checked and saved as pictures.
        QStringList problems;
        const auto check = [&](const QString& where, QMenu* menu) {
            for (QAction* a : menu->actions()) {
                bool isNumber = false;
                // The command number is read from the action's object name after its first seven
                // characters. Where no number follows, as with separators or submenus, the item is
                // listed but not compared.
                const int command = a->objectName().mid(7).toInt(&isNumber);
                if (isNumber && a->isEnabled() != m_frame->isEnabled(command)) {
                    problems << where + QStringLiteral(": ") + a->text();
                }
            }
            qInfo("%s: %s", qPrintable(where), qPrintable(itemsOf(menu).join(QStringLiteral(" | "))));
        };
        const auto shoot = [&](const QString& where, QMenu* menu, const QString& state) {
            check(where + QLatin1Char('-') + state, menu);
            // popup() returns at once, unlike exec(), so the menu can be saved and closed from
            // here.
            menu->popup(m_frame->mapToGlobal(QPoint(40, 40)));
            // A failed QVERIFY leaves only this lambda, and the loops below go on; the test is
            // still recorded as failed.
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            vx::testing::saveScreenshot(menu, QStringLiteral("commands-%1-%2").arg(where, state));
            menu->close();
        };
        for (const bool selected : {false, true}) {
            const QString state = selected ? QStringLiteral("selected") : QStringLiteral("none");
            // Both lists are cleared, since a selected favourite can also select its disk.
            m_frame->diskList()->clearSelection();
            m_frame->favoritesList()->clearSelection();
            if (selected) {
                m_frame->diskList()->setCurrentItem(m_frame->diskList()->topLevelItem(0));
            }
            for (QAction* top : m_frame->menuBar()->actions()) {
                if (top->menu()->objectName() != QLatin1String("languageMenu")) {
                    // The menu's items are checked before it pops up, so the signal is sent by
                    // hand to let its handlers bring the items up to date first.
                    emit top->menu()->aboutToShow();
                    shoot(top->menu()->objectName(), top->menu(), state);
                }
            }
            QStringList tools;
            for (QAction* a : bar->actions()) {
                tools << (a->isSeparator()
                              ? QStringLiteral("-")
                              : a->toolTip() + (a->isEnabled() ? QString() : QStringLiteral(" (off)")));
                // The button and its action are compared separately, because the button is what
                // the user sees and clicks.
                if (!a->isSeparator() && bar->widgetForAction(a)->isEnabled() != a->isEnabled()) {
                    problems << QStringLiteral("toolbar: ") + a->toolTip();
                }
            }
            qInfo("toolbar-%s: %s", qPrintable(state), qPrintable(tools.join(QStringLiteral(" | "))));
            vx::testing::saveScreenshot(bar, QStringLiteral("commands-toolbar-") + state);
            shoot(QStringLiteral("diskContext"), m_frame->diskContextMenu(selected ? 0 : -1), state);
            shoot(QStringLiteral("trayMenu"), m_frame->trayMenu(), state);
        }
        // Over a mounted favourite, an unmounted one and the empty space of the list.
        for (const int row : {0, 1, -1}) {
            m_frame->favoritesList()->clearSelection();
            if (row >= 0) {
                m_frame->favoritesList()->setCurrentItem(m_frame->favoritesList()->topLevelItem(row));
            }
            // The row becomes part of the picture's name: -1, the empty space, gives
            // "commands-favoriteContext-row-1".
            shoot(QStringLiteral("favoriteContext"), m_frame->favoriteContextMenu(row),
                  QStringLiteral("row%1").arg(row));
        }
        m_frame->hide();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void mountDialogMountsWithTheSavedSettingsAndRetriesOnAnotherLetter() {
        const QString container = makeContainer("box.vxc", "secret", 'E');
        m_engine->takenLetters = {'E'}; // the container's own letter is taken
        whenDialogOpens<MountContainerDlg>([](MountContainerDlg& dialog) {
            // isVisibleTo asks whether the field would show along with the dialog, so the answer
            // does not depend on the dialog being on the screen already.
            QVERIFY(!child<QLineEdit>(dialog, "keyfileEdit")->isVisibleTo(&dialog)); // keyfiles are off
            QCOMPARE(child<QComboBox>(dialog, "letterCombo")->itemText(0), QStringLiteral("Default"));
            QCOMPARE(child<QComboBox>(dialog, "letterCombo")->itemText(1),
                     QStringLiteral("First free letter"));
            // After the two fixed entries come the free letters. E: is taken and therefore
            // missing, which findText reports as -1.
            QCOMPARE(child<QComboBox>(dialog, "letterCombo")->itemText(2), QStringLiteral("A:"));
            QCOMPARE(child<QComboBox>(dialog, "letterCombo")->findText(QStringLiteral("E:")), -1);
            // The name is made from the file name: box.vxc gives VX_BOX. The field is filled even
            // while it is disabled.
            QCOMPARE(child<QLineEdit>(dialog, "shareNameEdit")->text(), QStringLiteral("VX_BOX"));
            QVERIFY(!child<QLineEdit>(dialog, "shareNameEdit")->isEnabled());
            child<QComboBox>(dialog, "letterCombo")->setCurrentText(QStringLiteral("K:"));
            // This box makes the dialog store the choices under the container's path; the reopened
            // dialog below depends on it.
            child<QCheckBox>(dialog, "saveSettingsCheck")->setChecked(true);
            child<QCheckBox>(dialog, "readOnlyCheck")->setChecked(true);
            child<QLineEdit>(dialog, "passwordEdit")->setText(QStringLiteral("secret"));
            vx::testing::saveScreenshot(&dialog, QStringLiteral("mount-dialog"));
            child<QDialogButtonBox>(dialog, "buttons")->button(QDialogButtonBox::Ok)->click();
        });
        m_frame->mountContainer(container, false);
        QCOMPARE(m_engine->mounts.size(), std::size_t{1});
        QCOMPARE(m_engine->mounts[0].letter, 'K');
        QVERIFY(m_engine->mounts[0].readOnly);
        QCOMPARE(m_frame->diskList()->topLevelItemCount(), 1);
        // The key is the path followed by "_drive_letter", and the letter is stored without its
        // colon.
        QCOMPARE(m_settings->cache().get(container.toStdString() + "_drive_letter"),
                 std::optional<std::string>("K"));

        // Reopened: K is taken now, so "Default" is selected; read-only comes back.
        whenDialogOpens<MountContainerDlg>([](MountContainerDlg& dialog) {
            QCOMPARE(child<QComboBox>(dialog, "letterCombo")->currentIndex(), 0);
            QVERIFY(child<QCheckBox>(dialog, "readOnlyCheck")->isChecked());
            dialog.reject();
        });
        m_frame->mountContainer(container, false);

        // Default letter taken: mounted on the first free letter without a word.
        m_engine->mounts.clear();
        whenDialogOpens<MountContainerDlg>([](MountContainerDlg& dialog) {
            // The fake mounts were cleared and K is free again, so "Default" is chosen explicitly.
            // It means E, which is still taken, and A is the first free letter.
            child<QComboBox>(dialog, "letterCombo")->setCurrentIndex(0);
            child<QLineEdit>(dialog, "passwordEdit")->setText(QStringLiteral("secret"));
            dialog.accept();
        });
        m_frame->mountContainer(container, false);
        QCOMPARE(m_engine->mounts.size(), std::size_t{1});
        QCOMPARE(m_engine->mounts[0].letter, 'A');
        QVERIFY(shownMessages().empty());
    }

    void mountFailuresAndBadPathsSayWhy() {
        setNextAnswer(mb::kIdOk);
        // The path is checked before any dialog opens, so one message box is all that needs an
        // answer.
        m_frame->mountContainer(path("missing.vxc"), false);
        auto messages = shownMessages();
        QCOMPARE(messages.size(), std::size_t{1});
        QCOMPARE(messages[0].text, QStringLiteral("Invalid container path:\n") + path("missing.vxc"));

        const QString container = makeContainer("box.vxc", "secret");
        clearMessageLog();
        // Answers are used up in order: Retry for the first failure, Cancel for the second.
        setNextAnswer(mb::kIdRetry);
        setNextAnswer(mb::kIdCancel);
        int attempts = 0;
        // Runs once, for the one dialog that opens. The first accept() fails and Retry leaves the
        // dialog open; the second fails too and Cancel ends it. That makes two messages but only
        // one attempt counted.
        std::function<void(MountContainerDlg&)> wrong = [&](MountContainerDlg& dialog) {
            ++attempts;
            child<QLineEdit>(dialog, "passwordEdit")->setText(QStringLiteral("wrong"));
            dialog.accept(); // Retry keeps the dialog open: try once more
            if (dialog.isVisible()) {
                dialog.accept();
            }
        };
        whenDialogOpens<MountContainerDlg>(wrong);
        m_frame->mountContainer(container, false);
        QCOMPARE(attempts, 1);
        messages = shownMessages();
        QCOMPARE(messages.size(), std::size_t{2});
        QCOMPARE(messages[0].text,
                 QStringLiteral(
                     "Can not mount container\r\nWrong password or keyfile, or the file is not a Vaultex "
                     "container."));
        QCOMPARE(messages[0].caption, QStringLiteral("Error"));
        QVERIFY(m_engine->mounts.empty());
    }

    void busyDiskOffersTryAgainAndForcibleUnmount() {
        m_engine->addDisk('E', path("a.vxc").toStdString());
        m_engine->busy = {'E'};
        m_frame->refreshDiskList();
        m_frame->diskList()->setCurrentItem(m_frame->diskList()->topLevelItem(0));
        // Answers the ordinary question whether to unmount. The question about the busy disk goes
        // through the hook below instead.
        setNextAnswer(mb::kIdYes);
        // One entry for each time the hook is expected to be called; the hook takes them from the
        // front.
        std::vector<BusyAnswer> answers{BusyAnswer::TryAgain, BusyAnswer::Continue};
        QString asked;
        setBusyAnswerHook([&](const QString& text) {
            asked = text;
            const BusyAnswer answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
        QVERIFY(m_frame->runCommand(kCmdUnmount));
        QVERIFY(
            asked.startsWith(QStringLiteral("Disk E: is being used. Do you want to unmount it forcibly?")));
        // The first unforced call finds E: busy, TryAgain repeats it unforced, and Continue leads
        // to the forced call.
        const std::vector<std::pair<char, bool>> expected{{'E', false}, {'E', false}, {'E', true}};
        QCOMPARE(m_engine->unmountCalls, expected);
        QCOMPARE(m_frame->diskList()->topLevelItemCount(), 0);
        QCOMPARE(shownMessages()[0].text, QStringLiteral("Are you sure you want to unmount disk E:?"));

        // Unmount all: Cancel keeps the busy disk.
        m_engine->addDisk('F', path("b.vxc").toStdString());
        m_engine->busy = {'F'};
        m_frame->refreshDiskList();
        // Clears the three calls above, so that the comparison below sees only those of the second
        // command.
        m_engine->unmountCalls.clear();
        setNextAnswer(mb::kIdYes);
        setBusyAnswerHook([](const QString&) { return BusyAnswer::Cancel; });
        // True means that the command was enabled and ran, not that every disk is gone: F: is
        // still listed afterwards.
        QVERIFY(m_frame->runCommand(kCmdUnmountAll));
        // '*' stands for all disks in one call. After Cancel no forced call follows.
        QCOMPARE(m_engine->unmountCalls, (std::vector<std::pair<char, bool>>{{'*', false}}));
        QCOMPARE(m_frame->diskList()->topLevelItemCount(), 1);
    }

    void unpluggedMediaIsUnmountedForciblyWithOneMessage() {
        m_engine->addDisk('E', path("a.vxc").toStdString());
        m_engine->addDisk('F', path("b.vxc").toStdString());
        m_engine->addDisk('G', path("c.vxc").toStdString());
        // Two of the three disks lose their media. Both are unmounted by force without a question,
        // they share one message, and F: is left alone.
        m_engine->withoutMedia = {'E', 'G'};
        m_frame->refreshDiskList();
        setNextAnswer(mb::kIdOk);
        m_frame->onVolumeRemoved();
        QCOMPARE(m_engine->unmountCalls, (std::vector<std::pair<char, bool>>{{'E', true}, {'G', true}}));
        const auto messages = shownMessages();
        QCOMPARE(messages.size(), std::size_t{1});
        QVERIFY(messages[0].highlighted);
        QVERIFY(messages[0].text.startsWith(QStringLiteral("Container media was unplugged incorrectly.")));
        QCOMPARE(m_frame->diskList()->topLevelItemCount(), 1);
        // E: and G: are already gone, so this second event finds nothing to do and the count stays
        // at one.
        m_frame->onVolumeRemoved(); // nothing gone: no message
        QCOMPARE(shownMessages().size(), std::size_t{1});
    }

    void favouritesAreAddedOnceButOrganizeMayRepeat() {
        const QString a = makeContainer("a.vxc", "x");
        // The second argument is true for a drop on the favourites and false for one on the disks.
        QVERIFY(m_frame->acceptsDrop({a}, true));
        m_frame->dropFiles({a}, true);
        QCOMPARE(m_settings->favorites, std::vector<std::string>{a.toStdString()});
        QVERIFY(!m_frame->acceptsDrop({a}, true));             // already a favourite
        QVERIFY(m_frame->acceptsDrop({a}, false));             // still mountable by a drop on the disks
        QVERIFY(!m_frame->acceptsDrop({m_dir.path()}, false)); // a folder
        QVERIFY(!m_frame->acceptsDrop({path("none.vxc")}, false));
        QCOMPARE(m_frame->favoritesMenu()->actions().first()->text(), a);

        whenDialogOpens<OrganizeFavoritesDlg>([a](OrganizeFavoritesDlg& dialog) {
            dialog.addPath(a);
            dialog.addPath(QStringLiteral("/elsewhere/b.vxc"));
            // One favourite was there already and two paths were added. The repeated a.vxc is
            // accepted here, although a drop refuses it.
            QCOMPARE(child<QListWidget>(dialog, "favoritesList")->count(), 3);
            // Row 2 is /elsewhere/b.vxc, the last one added. Removing it asks first, hence the
            // queued Yes, and leaves a.vxc twice.
            child<QListWidget>(dialog, "favoritesList")->setCurrentRow(2);
            setNextAnswer(mb::kIdYes);
            dialog.removeSelected();
            vx::testing::saveScreenshot(&dialog, QStringLiteral("organize-favorites"));
            dialog.accept();
        });
        QVERIFY(m_frame->runCommand(kCmdOrganizeFavorites));
        QCOMPARE(m_settings->favorites, (std::vector<std::string>{a.toStdString(), a.toStdString()}));
        QCOMPARE(m_frame->favoritesList()->topLevelItemCount(), 2);

        // Saved: a new settings object reads the same list.
        Settings reread(std::make_shared<platform::RegistryStore>(path("registry.ini").toStdString()));
        QVERIFY(reread.load());
        QCOMPARE(reread.favorites.size(), std::size_t{2});
    }

    void inactivityUnmountsAllAfterThePeriod() {
        m_engine->addDisk('E', path("a.vxc").toStdString());
        m_frame->refreshDiskList();
        qint64 idle = 0;
        // `idle` is captured by reference, so assigning to it moves the clock and the test need
        // not wait.
        m_frame->setIdleTimeSource([&] { return std::optional<qint64>(idle); });
        m_settings->autoUnmount = true;
        m_settings->autoUnmountIdlePeriod = 1;
        // The period is in minutes and the idle time in milliseconds. One minute is 60000, so
        // 59999 is still too early and 60000 is enough.
        idle = 59999;
        m_frame->checkInactivity();
        QVERIFY(m_engine->unmountCalls.empty());
        idle = 60000;
        m_frame->checkInactivity();
        QCOMPARE(m_engine->unmountCalls, (std::vector<std::pair<char, bool>>{{'*', false}}));
        // The timer keeps running after the unmount, so the next period is watched as well.
        QVERIFY(m_frame->inactivityTimer()->isActive());
        QCOMPARE(m_frame->inactivityTimer()->interval(), 60000);
    }

    void startupListMountsOneDialogAfterAnother() {
        const QString a = makeContainer("a.vxc", "one", 'J');
        const QString b = makeContainer("b.vxc", "two", 'L');
        m_settings->startups = {a.toStdString(), b.toStdString()};
        m_frame->enterLogonMode();
        // Logon mode only starts the timer. The test then calls mountStartupList() itself instead
        // of waiting for the 1000 ms to pass.
        QVERIFY(m_frame->startupTimer()->isActive());
        QCOMPARE(m_frame->startupTimer()->interval(), 1000);
        QStringList seen;
        // A named std::function, so that it can arm itself again for the second dialog. It holds
        // references to local variables, which last until mountStartupList() has returned.
        std::function<void(MountContainerDlg&)> answer = [&](MountContainerDlg& dialog) {
            seen << child<QLabel>(dialog, "containerPathLabel")->text();
            child<QLineEdit>(dialog, "passwordEdit")
                ->setText(seen.size() == 1 ? QStringLiteral("one") : QStringLiteral("two"));
            dialog.accept();
            // Arms the helper again only after the first dialog. After the second no further one
            // is expected, and a waiting helper would end in a warning.
            if (seen.size() == 1) {
                whenDialogOpens<MountContainerDlg>(answer);
            }
        };
        whenDialogOpens<MountContainerDlg>(answer);
        m_frame->mountStartupList();
        QCOMPARE(seen, (QStringList{a, b}));
        QCOMPARE(m_engine->mounts.size(), std::size_t{2});
        QCOMPARE(m_engine->mounts[1].letter, 'L');
    }

    void aboutIsEnabledWhateverTheFavourites() {
        QMenu* help = m_frame->findChild<QMenu*>(QStringLiteral("helpMenu"));
        QVERIFY(help != nullptr);
        for (const std::size_t count : {std::size_t{0}, std::size_t{3}}) {
            // Gives no favourites at first and then the same path three times. Sending aboutToShow
            // by hand runs the menu's update without opening it.
            m_settings->favorites.assign(count, path("a.vxc").toStdString());
            m_frame->refreshDiskList();
            emit help->aboutToShow();
            QVERIFY2(m_frame->action(kCmdAbout)->isEnabled(), qPrintable(QString::number(count)));
        }
    }

    void disksMountedOrUnmountedElsewhereShowUpOnTheirDeviceEvent() {
        // Another program mounts E: and the window hears of a new volume.
        m_engine->addDisk('E', path("a.vxc").toStdString());
        // refreshDiskList() is not called here: the event alone has to make the window reread the
        // engine's disks.
        m_frame->onVolumeArrived(QStringLiteral("/media/vaultex/E"));
        QCOMPARE(m_frame->diskList()->topLevelItemCount(), 1);
        QCOMPARE(m_frame->diskList()->topLevelItem(0)->toolTip(0), QStringLiteral("/media/vaultex/E"));
        m_frame->diskList()->setCurrentItem(m_frame->diskList()->topLevelItem(0));
        QCOMPARE(m_frame->statusText(),
                 QStringLiteral("Containers mounted: 1    E: is mounted at /media/vaultex/E"));
        // ... and unmounts it again.
        m_engine->mounts.clear();
        // The disk has already left the engine, so there is nothing to unmount by force and no
        // message about unplugged media.
        m_frame->onVolumeRemoved();
        QCOMPARE(m_frame->diskList()->topLevelItemCount(), 0);
        QVERIFY(shownMessages().empty());
    }

    void escapeNeverHidesTheOnlyWindowWithoutANotificationArea() {
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        QVERIFY(!m_frame->canHideToTray()); // offscreen: no notification area
        QTest::keyClick(m_frame->diskList(), Qt::Key_Escape);
        // Gives a delayed hide or minimise time to happen; checking at once could miss it.
        QTest::qWait(50);
        QVERIFY(m_frame->isVisible());
        QVERIFY(!(m_frame->windowState() & Qt::WindowMinimized));
        // Close and Minimise follow the same rule: Close asks, and No keeps the window.
        m_settings->minimizeOnClose = true;
        // The setting asks for minimising on close, but with no notification area to hide in,
        // closing asks instead, and No leaves the window open.
        setNextAnswer(mb::kIdNo);
        m_frame->close();
        QVERIFY(m_frame->isVisible());
    }

    void layoutsAndScreenshots() {
        m_engine->addDisk('E', path("private.vxc").toStdString(), 1, false, 256ULL << 20);
        m_engine->addDisk('K', path("photos.vxc").toStdString(), 7, true, 1024ULL << 20);
        m_settings->favorites = {path("private.vxc").toStdString(), path("archive.vxc").toStdString()};
        m_frame->refreshDiskList();
        m_frame->diskList()->setCurrentItem(m_frame->diskList()->topLevelItem(0));
        m_frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
        vx::testing::saveScreenshot(m_frame.get(), QStringLiteral("main-window-expert"));
        QVERIFY(m_frame->favoritesList()->isVisible());
        // The window starts in expert mode, so running the command once switches it off. That
        // hides the favourites, keeps the disk list and clears the menu item's check mark.
        QVERIFY(m_frame->runCommand(kCmdExpertMode));
        QVERIFY(!m_settings->expertMode);
        QVERIFY(!m_frame->favoritesList()->isVisible());
        QVERIFY(m_frame->diskList()->isVisible());
        vx::testing::saveScreenshot(m_frame.get(), QStringLiteral("main-window-simple"));
        QVERIFY(!m_frame->action(kCmdExpertMode)->isChecked());
    }
};

// Expands to a main() that creates the application object and runs the slots. The .moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"
