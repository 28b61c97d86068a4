#pragma once

#include "app/core/DiskList.h"
#include "app/core/MainCommands.h"
#include "gui/core/MountFlows.h"

#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace ToralUtilities {
class NotifyIcon;
}
namespace vx::platform {
class DeviceWatcher;
class GlobalHotKeys;
class UserIdleTime;
} // namespace vx::platform

namespace vx::update {
class IUpdater;
}

namespace vx::gui {

class CStaticContainerInfo;
class LanguageManager;
class HotKeyRegistrar;

inline constexpr const char* kMainWindowTitle = " Vaultex 2.02";

// An icon by its freedesktop name, or one of Vaultex's own (":container-mount").
[[nodiscard]] QIcon desktopIcon(const char* name);

// The program's only top-level window: the mounted disks and the favourites, the info tile
// of the selected disk, every command of the menus, the toolbar, the context menus and the
// notification icon, the timers, device events and drops of container files. It lives on
// hidden in the notification area when it is closed or minimised (as the settings say).
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // A command that another part of the program carries out (the creation wizard, the
    // security tools, the options sheet). It returns true when something may have changed
    // (the lists are refreshed then).
    using ToolLauncher = std::function<bool(QWidget* parent)>;
    // The options sheet edits a copy of the settings it is given; on OK it copies the copy
    // back, saves, and returns true.
    using OptionsLauncher = std::function<bool(QWidget* parent, Settings& settings)>;
    // "Edit container..." with a path (empty: none).
    using EditLauncher = std::function<bool(QWidget* parent, const QString& path)>;

    CMainFrame(const MountContext& context, LanguageManager* languages, QWidget* parent = nullptr);
    ~CMainFrame() override;

    void setToolLauncher(int command, ToolLauncher launcher);
    void setOptionsLauncher(OptionsLauncher launcher) { m_optionsLauncher = std::move(launcher); }
    void setEditLauncher(EditLauncher launcher) { m_editLauncher = std::move(launcher); }
    // Offers to finish an interrupted cipher change met by any mount (see MountFlows).
    void setChangeFinisher(ChangeFinisher finisher) {
        m_context.finishChange = finisher;
        m_flows.setChangeFinisher(std::move(finisher));
    }
    // The update agent of "Check for updates..." and of the check at start-up.
    void setUpdater(update::IUpdater* updater) { m_updater = updater; }

    // Asks the update agent; the answer comes back on the GUI thread (onUpdateResult).
    void checkForUpdates(bool silent);
    // The answer of a check: a newer version is offered with its details, else (unless the
    // check was silent) "no updates" or why the check failed.
    void onUpdateResult(bool success, int status, const QString& version, const QString& details);

    // Lists, notification icon, hot keys, settings, timers, language, layout (in this order),
    // and the silent update check when the setting asks for it.
    void postCreationSetup();
    // The logon start: hidden, and the startup list mounted a second later.
    void enterLogonMode();

    // Triggers a command's action (a favourite's item too) as its menu item would; false
    // when the command is disabled or unknown.
    bool runCommand(int command);
    // The command-state table's answer (MainCommands.h) for the window's state, and for a
    // command that another part of the program carries out, whether that part is connected.
    [[nodiscard]] bool isEnabled(int command) const;
    [[nodiscard]] CommandState commandState() const;
    // The action of a command or of a favourite's item; nullptr for an unknown number.
    [[nodiscard]] QAction* action(int command) const;

    // Sizes the window to fit `available` (a screen's free area, in the window's pixels) and
    // centres it there: never larger than the area, and never with a minimum size larger
    // than it (a small screen, or a large scale factor).
    void placeOnScreen(const QRect& available);
    // The client area of that placement for a window that wants `wanted` and may not be
    // smaller than `minimum` (unless the area is).
    [[nodiscard]] static QRect fittedGeometry(const QSize& wanted, const QSize& minimum,
                                              const QRect& available);

    void refreshDiskList();
    void applyLayout();
    void showFromTray();
    // Whether the window may hide into the notification area (Close, Minimise and Escape):
    // only while there is one, so the only window never vanishes without a way back.
    [[nodiscard]] bool canHideToTray() const;

    // The automatic actions (timers and device events call them).
    void mountStartupList();
    void onVolumeArrived(const QString& mountPoint);
    void onVolumeRemoved();
    void checkInactivity();
    void onHotKey(int id);

    // The status text as shown.
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] const std::vector<DiskRow>& disks() const { return m_disks; }
    [[nodiscard]] QTreeWidget* diskList() const { return m_diskList; }
    [[nodiscard]] QTreeWidget* favoritesList() const { return m_favoritesList; }
    [[nodiscard]] QMenu* favoritesMenu() const { return m_favoritesMenu; }
    [[nodiscard]] Settings& settings() { return m_context.settings; }
    [[nodiscard]] MountFlows& flows() { return m_flows; }
    [[nodiscard]] QTimer* exploreTimer() const { return m_exploreTimer; }
    [[nodiscard]] QTimer* startupTimer() const { return m_startupTimer; }
    [[nodiscard]] QTimer* inactivityTimer() const { return m_inactivityTimer; }
    [[nodiscard]] bool quitting() const { return m_quitting; }

    // The context menus as they would open (for tests): over the disk list at a row (-1 for
    // empty space), over the favourites list at a row, or of the notification icon.
    [[nodiscard]] QMenu* diskContextMenu(int row);
    [[nodiscard]] QMenu* favoriteContextMenu(int row);
    QMenu* trayMenu();

    // Acceptance and handling of dropped files (drag and drop calls them).
    [[nodiscard]] bool acceptsDrop(const QStringList& paths, bool overFavorites) const;
    void dropFiles(const QStringList& paths, bool overFavorites);

    // Mounts through the one entry point, then starts the explore timer and refreshes.
    void mountContainer(const QString& path, bool fromFlashDrive);

    // The idle time source (tests replace it).
    void setIdleTimeSource(std::function<std::optional<qint64>()> source) {
        m_idleSource = std::move(source);
    }
    // How the automatic unmounts (inactivity, hot keys, unplugged media) tell the user: the
    // notification area's balloon, or the desktop's notification service where there is no
    // notification area (tests record instead).
    void setNotifier(std::function<void(const QString& text)> notifier) { m_notifier = std::move(notifier); }
    // Where "Explore" opens a folder (tests record instead of starting the file manager).
    void setOpener(std::function<void(const QString& path)> opener) { m_opener = std::move(opener); }

    // The program ends at once (the service's stop notice).
    void quitNow();

signals:
    void diskListRefreshed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    // What the commands do: createActions connects each action to its own.
    void toggleExpertMode();
    void askToQuit();
    void exploreSelectedDisk();
    void formatSelectedDisk();
    void defragmentSelectedDisk();
    void showSelectedDiskProperties();
    void addSelectedDiskToFavorites();
    void mountChosenFile();
    void unmountSelectedDisk();
    void unmountAll();
    void organizeFavorites();
    void showOptions();
    void openHelpContents();
    void openFeedbackPage();
    void openHomePage();
    void checkForUpdatesNow();
    void showAbout();
    void mountSelectedFavorite();
    void editContainer();
    void editSelectedFavorite();
    void removeFavorite();
    void clearFavorites();
    void addFavoritesFromDialog();

private:
    struct ActionSpec;

    void createActions();
    void createMenus();
    void createToolBar();
    void createPanes();
    void createTray();
    void retranslate();
    void rebuildFavorites();
    void updateCommandStates();
    void updateColumnWidths();
    void showSelection();
    void onDiskSelectionChanged();
    void onFavoriteSelectionChanged();
    void onFavoriteActivated(QTreeWidgetItem* item);
    [[nodiscard]] const DiskRow* selectedDisk() const;
    [[nodiscard]] int selectedFavorite() const;
    void explore(const QString& path);
    void openExploreTimer();
    void onExploreTimer();
    void saveSettings();
    void registerHotKeys();
    // The tool launcher given for `command` (setToolLauncher); false without one.
    bool launchTool(int command);
    // Whether the part of the program that carries out `command` is connected (a tool
    // launcher, the container editor, the options sheet, the update agent).
    [[nodiscard]] bool isConnected(int command) const;
    [[nodiscard]] bool editorConnected() const { return static_cast<bool>(m_editLauncher); }
    [[nodiscard]] bool optionsConnected() const { return static_cast<bool>(m_optionsLauncher); }
    [[nodiscard]] bool updaterConnected() const { return m_updater != nullptr; }
    // Mounts favourite `index`; nothing when the list has no such item.
    void mountFavorite(int index);
    void openAddress(const QString& address);
    // Tells the user which disks of `before` an automatic unmount took away and which stay;
    // `text` names the cause and has "%1" for the disks. Nothing is told when no disk went,
    // unless `evenIfNoneGone` (the user was away and should learn that disks stayed).
    void reportUnmounted(const std::vector<DiskRow>& before, const QString& text,
                         bool evenIfNoneGone = false);
    [[nodiscard]] bool dropPathsAt(const QPoint& pos, QStringList& paths, bool& overFavorites) const;

    MountContext m_context;
    MountFlows m_flows;
    LanguageManager* m_languages;
    std::vector<DiskRow> m_disks;

    std::map<int, QAction*> m_actions;
    std::map<int, const ActionSpec*> m_specs; // how each action was made (texts, connection)
    std::map<int, ToolLauncher> m_tools;
    OptionsLauncher m_optionsLauncher;
    EditLauncher m_editLauncher;

    QMenu* m_fileMenu = nullptr;
    QMenu* m_backupMenu = nullptr;
    QMenu* m_diskMenu = nullptr;
    QMenu* m_favoritesMenu = nullptr;
    QMenu* m_languageMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* m_contextMenu = nullptr;
    QMenu* m_trayMenu = nullptr;
    QLabel* m_status = nullptr;
    QSplitter* m_outer = nullptr;
    QSplitter* m_inner = nullptr;
    QWidget* m_infoPane = nullptr;
    QWidget* m_favoritesPane = nullptr;
    CStaticContainerInfo* m_info = nullptr;
    QTreeWidget* m_diskList = nullptr;
    QTreeWidget* m_favoritesList = nullptr;
    bool m_inSelectionChange = false;
    bool m_refreshing = false;   // the list of disks is being asked for
    bool m_refreshAgain = false; // and was asked for again meanwhile

    QTimer* m_exploreTimer = nullptr;
    QTimer* m_inactivityTimer = nullptr;
    QTimer* m_startupTimer = nullptr;
    ToralUtilities::NotifyIcon* m_tray = nullptr;
    platform::DeviceWatcher* m_deviceWatcher = nullptr;
    platform::GlobalHotKeys* m_hotKeys = nullptr;
    std::unique_ptr<HotKeyRegistrar> m_hotKeyRegistrar;
    std::unique_ptr<platform::UserIdleTime> m_idleTime;
    std::function<std::optional<qint64>()> m_idleSource;
    bool m_idleStretchHandled = false; // this stretch of inactivity was acted on
    bool m_inactivityActing = false;   // an unmount or its report is on screen
    std::function<void(const QString&)> m_opener;
    std::function<void(const QString&)> m_notifier;
    update::IUpdater* m_updater = nullptr;
    bool m_silentUpdateCheck = false;
    bool m_quitting = false;
    bool m_setUp = false;
};

} // namespace vx::gui
