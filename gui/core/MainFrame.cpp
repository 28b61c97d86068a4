/*
 * Builds the main window and joins the user's commands, timers, hot keys, drops and device events
 * to the mount engine. Commands are actions made from one table; the menus, toolbar, tray and
 * context menus share them, and updateCommandStates greys them from the selection and the lists.
 * refreshDiskList replaces m_disks and refills both lists and the status text, so a DiskRow
 * pointer holds just until the next refresh. Slow engine calls go through runOffGuiThread. The
 * constructor makes the widgets; postCreationSetup must follow, as it sets the texts, loads the
 * settings and starts the tray and hot keys.
 */
#include "gui/core/MainFrame.h"

#include "app/core/ColumnWidths.h"
#include "app/core/MountOptions.h"
#include "app/external/IUpdater.h"
#include "gui/core/AboutBox.h"
#include "gui/core/CStaticContainerInfo.h"
#include "gui/core/CWindowHolderView.h"
#include "gui/core/DesktopTexts.h"
#include "gui/core/DiskTools.h"
#include "gui/core/HotKeyRegistrar.h"
#include "gui/core/Language.h"
#include "gui/core/MessageBox.h"
#include "gui/core/OrganizeFavoritesDlg.h"
#include "gui/core/WaitingWindow.h"
#include "platform/desktop/DesktopNotification.h"
#include "platform/desktop/DeviceWatcher.h"
#include "platform/desktop/GlobalHotKeys.h"
#include "platform/desktop/UserIdleTime.h"
#include "platform/system/RemovableMedia.h"
#include "support/widgets/NotifyIcon.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

// The icons compiled into this library (a static library registers them on request).
static void loadDesktopIcons() {
    // Q_INIT_RESOURCE declares a function where it is used, so it has to stand outside any
    // namespace; that is why this helper is global. The static local runs the registration once,
    // however many windows are made.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(DesktopIcons);
        return true;
    }();
    (void)loaded;
}

namespace vx::gui {

namespace {

constexpr int kExploreDelayMs = 5000;
// checkInactivity runs once a minute, so an unmount can come up to about a minute after the idle
// limit is reached.
constexpr int kInactivityPeriodMs = 60000;
constexpr int kStartupDelayMs = 1000;
constexpr int kMinimumWidth = 687;
constexpr int kMinimumHeight = 485;
// What the window manager's frame may take around the client area, in the window's pixels.
constexpr int kFrameSide = 8;
constexpr int kFrameTop = 40;

// Column titles and widths (percent of the list's width).
struct Column {
    // The English source text, translated in retranslate. The percentages of each table add up to
    // 100: 12 + 15 + 23 + 30 + 20 for the disks and 80 + 20 for the favourites.
    const char* title;
    int percent;
};
constexpr Column kDiskColumns[] = {
    {"Disk", 12}, {"Size, MB", 15}, {"Location", 23}, {"Encryption", 30}, {"Access", 20}};
constexpr Column kFavoriteColumns[] = {{"Path", 80}, {"Status", 20}};

// An action without a key.
constexpr QKeyCombination kNoKey = QKeyCombination();

// Menu titles of the main menu.
constexpr const char* kMenuFile = "&File";
constexpr const char* kMenuDisks = "&Disks";
constexpr const char* kMenuFavorites = "F&avorites";
constexpr const char* kMenuLanguage = "&Language";
constexpr const char* kMenuTools = "&Tools";
constexpr const char* kMenuHelp = "&Help";
constexpr const char* kMenuBackup = "&Backup and restore";

constexpr const char* kUnpluggedText =
    "Container media was unplugged incorrectly. This may cause data loss.\nPlease refer to the product "
    "documentation to find out \nhow to unplug container removable media correctly.";

const char* const kHomePage = "https://www.norvane.com/vaultex/";
const char* const kFeedbackPage = "https://www.norvane.com/vaultex/feedback/";
const char* const kHelpFile = "/usr/share/doc/vaultex/README.md";

QTreeWidget* makeList(const char* objectName) {
    auto* list = new QTreeWidget;
    list->setObjectName(QLatin1String(objectName));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    // With this policy the list emits customContextMenuRequested, which createPanes answers; with
    // the default policy that signal would not come.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // updateColumnWidths sets the width of each column itself; a stretched last section would
    // override its share.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsMovable(false);
    list->setAcceptDrops(false); // the frame takes the drops
    QFont font = list->font();
    font.setPixelSize(14);
    list->setFont(font);
    return list;
}

CWindowHolderView* makePane(const char* objectName, const char* title, int titleBarHeight, QWidget* content) {
    auto* pane = new CWindowHolderView(QLatin1String(title), titleBarHeight);
    pane->setObjectName(QLatin1String(objectName));
    pane->hold(content);
    return pane;
}

} // namespace

QIcon desktopIcon(const char* name) {
    // A leading colon picks one of the compiled-in icons: ":container-new" becomes
    // ":/vaultex/container-new.svg". Other names are looked up in the desktop's icon theme and
    // give an empty icon if it lacks them. The name must not be null, as its first character is
    // read at once.
    if (name[0] == ':') {
        return QIcon(QStringLiteral(":/vaultex/%1.svg").arg(QLatin1String(name + 1)));
    }
    return QIcon::fromTheme(QLatin1String(name));
}

CMainFrame::CMainFrame(const MountContext& context, LanguageManager* languages, QWidget* parent)
    : QMainWindow(parent), m_context(context), m_flows(context), m_languages(languages) {
    loadDesktopIcons();
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QString::fromLatin1(kMainWindowTitle));
    setWindowIcon(
        QIcon::fromTheme(QStringLiteral("vaultex"), QIcon(QStringLiteral(":/vaultex/vaultex.svg"))));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(860, 560);
    setAcceptDrops(true);

    // createPanes, createMenus and createToolBar take their actions from m_actions, so
    // createActions has to go first. None of the four sets the translated texts; retranslate does
    // that later.
    createActions();
    createPanes();
    createMenus();
    createToolBar();
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("statusText"));
    statusBar()->addWidget(m_status, 1);

    // The three timers are set up here but not started: a mount starts the first,
    // postCreationSetup the second and enterLogonMode the third.
    m_exploreTimer = new QTimer(this);
    m_exploreTimer->setSingleShot(true);
    m_exploreTimer->setInterval(kExploreDelayMs);
    connect(m_exploreTimer, &QTimer::timeout, this, &CMainFrame::onExploreTimer);
    m_inactivityTimer = new QTimer(this);
    m_inactivityTimer->setInterval(kInactivityPeriodMs);
    connect(m_inactivityTimer, &QTimer::timeout, this, &CMainFrame::checkInactivity);
    m_startupTimer = new QTimer(this);
    m_startupTimer->setSingleShot(true);
    m_startupTimer->setInterval(kStartupDelayMs);
    connect(m_startupTimer, &QTimer::timeout, this, &CMainFrame::mountStartupList);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    // Escape hides the window just when the tray icon can bring it back; otherwise the key does
    // nothing.
    connect(escape, &QShortcut::activated, this, [this] {
        if (canHideToTray()) {
            hide();
        }
    });

    m_opener = [](const QString& path) { QProcess::startDetached(QStringLiteral("xdg-open"), {path}); };
    // m_tray is looked at when a message is shown, not here, because createTray makes it later, in
    // postCreationSetup. Without a usable tray the message goes to the desktop's own notifications
    // instead.
    m_notifier = [this](const QString& text) {
        if (m_tray != nullptr && QSystemTrayIcon::isSystemTrayAvailable()) {
            m_tray->showBalloon(QStringLiteral("Vaultex"), text, 10);
        } else {
            (void)platform::showDesktopNotification(QStringLiteral("Vaultex"), text);
        }
    };
    setMainWindow(this);
}

CMainFrame::~CMainFrame() {
    // On this thread: the window is going, nothing of it is left to repaint.
    (void)m_context.settings.save();
    m_inactivityTimer->stop();
    // The keys are given back while the registrar and the GlobalHotKeys object behind it still
    // exist: both are destroyed after this body, the latter as a child of the window.
    if (m_hotKeyRegistrar) {
        m_context.settings.unregisterHotKeys(*m_hotKeyRegistrar);
    }
    closeWaiting();
    // Another window may have been registered as the main one since; its entry is then left alone.
    if (mainWindow() == this) {
        setMainWindow(nullptr);
    }
}

// How a command's action is made. Menu texts carry their mnemonics; within each menu (and
// context menu) they differ in English and in every translation.
struct CMainFrame::ActionSpec {
    // Key of the action in m_actions and m_specs, and the number in its object name.
    int command;
    const char* text;
    const char* icon; // freedesktop icon name, or ":" and one of Vaultex's own icons
    // What it does; none for a command that the tool launcher given for it carries out.
    void (CMainFrame::*slot)() = nullptr;
    // Whether the part of the program the slot calls is connected (none: it always is).
    bool (CMainFrame::*connected)() const = nullptr;
    // Its standard key, spelled out: Qt's standard keys depend on the platform theme, and
    // some themes (and the offscreen platform) leave Quit without a key.
    QKeyCombination key = kNoKey;
    const char* toolTip = nullptr; // the toolbar's, where it differs from the text
};

void CMainFrame::createActions() {
    // Delete acts on the list that has the focus (createPanes): the selected disk is
    // unmounted, the selected favourite removed.
    using Frame = CMainFrame;
    // Static because m_specs keeps pointers to these entries, which retranslate and isConnected
    // read long after this method has returned. An entry without a slot is carried out by a
    // launcher given to setToolLauncher. The actions are made without a text; retranslate takes it
    // from here.
    static const ActionSpec kSpecs[] = {
        {kCmdCreateContainer, "&Create container...", ":container-new", nullptr, nullptr,
         Qt::CTRL | Qt::Key_N, "Create container..."},
        {kCmdCreateFlashContainer, "Create &flash drive container...", "drive-removable-media"},
        {kCmdEditContainer, "&Edit container...", "document-properties", &Frame::editContainer,
         &Frame::editorConnected},
        {kCmdBackupHeader, "&Backup container header...", "document-save"},
        {kCmdRestoreHeader, "&Restore container header...", "document-revert"},
        {kCmdExpertMode, "E&xpert mode", nullptr, &Frame::toggleExpertMode},
        {kCmdQuit, "&Quit", "application-exit", &Frame::askToQuit, nullptr, Qt::CTRL | Qt::Key_Q},
        {kCmdExplore, "&Explore", "folder-open", &Frame::exploreSelectedDisk},
        {kCmdFormat, "&Format...", "drive-harddisk", &Frame::formatSelectedDisk},
        {kCmdDefragment, "&Defragment...", "system-run", &Frame::defragmentSelectedDisk},
        {kCmdProperties, "&Properties...", "document-properties", &Frame::showSelectedDiskProperties},
        {kCmdAddToFavorites, "Add to fa&vorites", "bookmark-new", &Frame::addSelectedDiskToFavorites},
        {kCmdMount, "&Mount...", ":container-mount", &Frame::mountChosenFile, nullptr, Qt::CTRL | Qt::Key_O,
         "Mount container..."},
        {kCmdUnmount, "&Unmount...", ":container-unmount", &Frame::unmountSelectedDisk, nullptr,
         QKeyCombination(Qt::Key_Delete), "Unmount container..."},
        {kCmdUnmountAll, "Unmount &all...", ":container-unmount-all", &Frame::unmountAll, nullptr, kNoKey,
         "Unmount all containers..."},
        {kCmdOrganizeFavorites, "&Organize favorites...", "bookmarks-organize", &Frame::organizeFavorites},
        {kCmdEncryptFile, "&Encrypt file...", "document-encrypt"},
        {kCmdDecryptFile, "&Decrypt file...", "document-decrypt"},
        {kCmdTextEncrypter, "&Text encrypter...", ":text-encrypt", nullptr, nullptr, kNoKey,
         "Encrypt/Decrypt text..."},
        {kCmdPasswordGenerator, "&Passwords generator...", ":password-generate", nullptr, nullptr, kNoKey,
         "Generate password..."},
        {kCmdWipeManager, "&Wipe manager...", ":wipe", nullptr, nullptr, kNoKey, "Wipe files..."},
        {kCmdOptions, "&Options...", "preferences-system", &Frame::showOptions, &Frame::optionsConnected},
        {kCmdContents, "&Contents...", "help-contents", &Frame::openHelpContents, nullptr,
         QKeyCombination(Qt::Key_F1)},
        {kCmdFeedback, "&Feedback...", "mail-send", &Frame::openFeedbackPage},
        {kCmdHomePage, "&Norvane online...", "applications-internet", &Frame::openHomePage},
        {kCmdCheckUpdates, "Check for &updates...", "system-software-update", &Frame::checkForUpdatesNow,
         &Frame::updaterConnected},
        {kCmdAbout, "&About...", "help-about", &Frame::showAbout},
        {kCmdShow, "&Show", nullptr, &Frame::showFromTray},
        {kCmdMountFavorite, "&Mount...", ":container-mount", &Frame::mountSelectedFavorite},
        {kCmdEditFavorite, "&Edit container...", "document-properties", &Frame::editSelectedFavorite,
         &Frame::editorConnected},
        {kCmdRemoveFavorite, "&Remove from favorites...", "list-remove", &Frame::removeFavorite, nullptr,
         QKeyCombination(Qt::Key_Delete)},
        {kCmdClearFavorites, "&Clear favorites list...", "edit-clear", &Frame::clearFavorites},
        {kCmdAddFavoriteFile, "&Add to favorites...", "list-add", &Frame::addFavoritesFromDialog},
    };
    for (const ActionSpec& spec : kSpecs) {
        auto* action = new QAction(this);
        action->setObjectName(QStringLiteral("command%1").arg(spec.command));
        if (spec.icon != nullptr) {
            action->setIcon(desktopIcon(spec.icon));
        }
        if (spec.key != kNoKey) {
            action->setShortcut(QKeySequence(spec.key));
        }
        // A slot is called on the window itself. A command without one is looked up in m_tools at
        // the time of the click, so its launcher may be set after the action is made.
        if (spec.slot != nullptr) {
            connect(action, &QAction::triggered, this, spec.slot);
        } else {
            connect(action, &QAction::triggered, this,
                    [this, command = spec.command] { launchTool(command); });
        }
        m_actions[spec.command] = action;
        m_specs[spec.command] = &spec;
    }
    m_actions[kCmdExpertMode]->setCheckable(true);
}

// Fixed commands come from the map. A favourite's action is remade by rebuildFavorites, so it is
// searched for in the menu, and the pointer lasts until the next rebuild. Null means there is no
// such command, for example a favourite's number past the end of the list.
QAction* CMainFrame::action(int command) const {
    if (const auto it = m_actions.find(command); it != m_actions.end()) {
        return it->second;
    }
    // A favourite's item, named like the fixed commands' actions.
    const QString name = QStringLiteral("command%1").arg(command);
    const QList<QAction*> items = m_favoritesMenu->actions();
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&name](const QAction* item) { return item->objectName() == name; });
    return it != items.end() ? *it : nullptr;
}

void CMainFrame::createPanes() {
    m_diskList = makeList("diskList");
    m_diskList->setColumnCount(5);
    m_favoritesList = makeList("favoritesList");
    m_favoritesList->setColumnCount(2);
    m_favoritesList->setTextElideMode(Qt::ElideMiddle); // a long path keeps its file name
    m_info = new CStaticContainerInfo;
    m_info->setObjectName(QStringLiteral("infoTile"));

    m_infoPane = makePane("infoPane", "", 0, m_info);
    m_favoritesPane = makePane("favoritesPane", "Favorite containers", 30, m_favoritesList);
    auto* disksPane = makePane("disksPane", "Mounted virtual disks", 30, m_diskList);
    for (auto* pane : {static_cast<CWindowHolderView*>(m_infoPane),
                       static_cast<CWindowHolderView*>(m_favoritesPane), disksPane}) {
        connect(pane, &CWindowHolderView::childLaidOut, this, [this] { updateColumnWidths(); });
    }

    m_inner = new QSplitter(Qt::Vertical);
    m_inner->setObjectName(QStringLiteral("listSplitter"));
    m_inner->addWidget(m_favoritesPane);
    m_inner->addWidget(disksPane);
    // Stretch factors share out later changes of size, while the setSizes calls below give the
    // start: 215 + 645 is the width of 860 pixels the constructor asks for.
    m_inner->setStretchFactor(0, 40);
    m_inner->setStretchFactor(1, 60);
    m_outer = new QSplitter(Qt::Horizontal);
    m_outer->setObjectName(QStringLiteral("paneSplitter"));
    m_outer->addWidget(m_infoPane);
    m_outer->addWidget(m_inner);
    m_outer->setStretchFactor(0, 25);
    m_outer->setStretchFactor(1, 75);
    m_outer->setSizes({215, 645});
    m_inner->setSizes({150, 300});
    setCentralWidget(m_outer);
    connect(m_outer, &QSplitter::splitterMoved, this, [this] { updateColumnWidths(); });

    connect(m_diskList, &QTreeWidget::itemSelectionChanged, this, &CMainFrame::onDiskSelectionChanged);
    connect(m_diskList, &QTreeWidget::itemDoubleClicked, this, [this] { runCommand(kCmdExplore); });
    connect(m_diskList, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = m_diskList->itemAt(pos);
        // Over empty space there is no item and row is -1, which makes diskContextMenu build its
        // short menu.
        const int row = item != nullptr ? m_diskList->indexOfTopLevelItem(item) : -1;
        if (row >= 0) {
            m_diskList->setCurrentItem(item);
        }
        if (QMenu* menu = diskContextMenu(row)) {
            // The position is in the viewport's coordinates, not the list's, so it is the viewport
            // that maps it to the screen.
            menu->exec(m_diskList->viewport()->mapToGlobal(pos));
        }
    });
    connect(m_favoritesList, &QTreeWidget::itemSelectionChanged, this,
            &CMainFrame::onFavoriteSelectionChanged);
    connect(m_favoritesList, &QTreeWidget::itemActivated, this, &CMainFrame::onFavoriteActivated);
    connect(m_favoritesList, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QTreeWidgetItem* item = m_favoritesList->itemAt(pos);
        const int row = item != nullptr ? m_favoritesList->indexOfTopLevelItem(item) : -1;
        if (row >= 0) {
            // Selecting the row runs onFavoriteSelectionChanged, which selects the favourite's
            // disk. favoriteContextMenu relies on that, as the disk commands it offers act on the
            // selected disk.
            m_favoritesList->setCurrentItem(item);
        } else {
            // A click beside the rows drops both selections, so that the menu's commands do not
            // act on a row selected earlier.
            m_favoritesList->clearSelection();
            m_diskList->clearSelection();
        }
        if (QMenu* menu = favoriteContextMenu(row)) {
            menu->exec(m_favoritesList->viewport()->mapToGlobal(pos));
        }
    });
    for (QWidget* watched : {static_cast<QWidget*>(m_diskList), static_cast<QWidget*>(m_favoritesList),
                             static_cast<QWidget*>(m_info)}) {
        // The widgets themselves receive the key presses that eventFilter handles. The viewports
        // below are watched for their resizes, since the columns share the viewport's width.
        watched->installEventFilter(this);
    }
    m_diskList->viewport()->installEventFilter(this);
    m_favoritesList->viewport()->installEventFilter(this);

    // Delete works on the list that has the focus.
    for (const auto& [list, command] :
         {std::pair{m_diskList, kCmdUnmount}, {m_favoritesList, kCmdRemoveFavorite}}) {
        list->addAction(m_actions[command]);
        // Both commands use the same key. Bound to the whole window they would be ambiguous and Qt
        // would trigger neither; bound to their own list, the focus decides between them.
        m_actions[command]->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    refresh->setObjectName(QStringLiteral("refreshShortcut"));
    connect(refresh, &QShortcut::activated, this, &CMainFrame::refreshDiskList);
}

void CMainFrame::createMenus() {
    // The menus are made with empty titles, here and below, and retranslate fills them in, so a
    // change of language needs no new menus.
    m_fileMenu = menuBar()->addMenu(QString());
    m_fileMenu->setObjectName(QStringLiteral("fileMenu"));
    for (int id : {kCmdCreateContainer, kCmdCreateFlashContainer, kCmdEditContainer}) {
        m_fileMenu->addAction(m_actions[id]);
    }
    m_fileMenu->addSeparator();
    m_backupMenu = m_fileMenu->addMenu(QString());
    m_backupMenu->setObjectName(QStringLiteral("backupMenu"));
    m_backupMenu->addAction(m_actions[kCmdBackupHeader]);
    m_backupMenu->addAction(m_actions[kCmdRestoreHeader]);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_actions[kCmdExpertMode]);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(m_actions[kCmdQuit]);

    m_diskMenu = menuBar()->addMenu(QString());
    m_diskMenu->setObjectName(QStringLiteral("diskMenu"));
    for (int id : {kCmdMount, kCmdUnmount, kCmdUnmountAll}) {
        m_diskMenu->addAction(m_actions[id]);
    }
    m_diskMenu->addSeparator();
    for (int id : {kCmdExplore, kCmdFormat, kCmdDefragment, kCmdProperties}) {
        m_diskMenu->addAction(m_actions[id]);
    }
    m_diskMenu->addSeparator();
    m_diskMenu->addAction(m_actions[kCmdAddToFavorites]);

    m_favoritesMenu = menuBar()->addMenu(QString());
    m_favoritesMenu->setObjectName(QStringLiteral("favoritesMenu"));
    m_languageMenu = menuBar()->addMenu(QString());
    m_languageMenu->setObjectName(QStringLiteral("languageMenu"));

    m_toolsMenu = menuBar()->addMenu(QString());
    m_toolsMenu->setObjectName(QStringLiteral("toolsMenu"));
    for (int id : {kCmdEncryptFile, kCmdDecryptFile}) {
        m_toolsMenu->addAction(m_actions[id]);
    }
    m_toolsMenu->addSeparator();
    for (int id : {kCmdTextEncrypter, kCmdPasswordGenerator, kCmdWipeManager}) {
        m_toolsMenu->addAction(m_actions[id]);
    }
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(m_actions[kCmdOptions]);

    m_helpMenu = menuBar()->addMenu(QString());
    m_helpMenu->setObjectName(QStringLiteral("helpMenu"));
    for (int id : {kCmdContents, kCmdFeedback, kCmdHomePage, kCmdCheckUpdates}) {
        m_helpMenu->addAction(m_actions[id]);
    }
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(m_actions[kCmdAbout]);

    for (QMenu* menu : {m_fileMenu, m_backupMenu, m_diskMenu, m_favoritesMenu, m_toolsMenu, m_helpMenu}) {
        // The states are worked out anew at each opening, as the selection, the favourites or the
        // connected tools may have changed. The language menu is left out: its items come from
        // LanguageManager and have no command number.
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::updateCommandStates);
    }
    m_contextMenu = new QMenu(this);
    m_contextMenu->setObjectName(QStringLiteral("contextMenu"));
}

void CMainFrame::createToolBar() {
    auto* bar = addToolBar(QStringLiteral("main"));
    bar->setObjectName(QStringLiteral("mainToolBar"));
    bar->setIconSize(QSize(32, 32));
    bar->setMovable(false);
    // The toolbar shows the same action objects as the menus, so its buttons grey along with the
    // menu items and run the same code.
    bar->addAction(m_actions[kCmdCreateContainer]);
    bar->addAction(m_actions[kCmdMount]);
    bar->addSeparator();
    bar->addAction(m_actions[kCmdUnmount]);
    bar->addAction(m_actions[kCmdUnmountAll]);
    bar->addSeparator();
    bar->addAction(m_actions[kCmdTextEncrypter]);
    bar->addAction(m_actions[kCmdPasswordGenerator]);
    bar->addAction(m_actions[kCmdWipeManager]);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

void CMainFrame::createTray() {
    m_tray = new ToralUtilities::NotifyIcon(this);
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    // The menu is refilled at each opening, which also updates the command states; the call below
    // fills it once so that it has items before the first opening.
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
        trayMenu();
        raise();
    });
    m_tray->create(QStringLiteral("Vaultex"), windowIcon());
    m_tray->setContextMenu(m_trayMenu);
    trayMenu();
    connect(m_tray, &ToralUtilities::NotifyIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) {
                    showFromTray();
                }
            });
}

QMenu* CMainFrame::trayMenu() {
    // clear() deletes the separators, which belong to the menu, but not the commands: their parent
    // is the window, so they can be added again.
    m_trayMenu->clear();
    m_trayMenu->addAction(m_actions[kCmdShow]);
    m_trayMenu->setDefaultAction(m_actions[kCmdShow]);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_actions[kCmdMount]);
    m_trayMenu->addAction(m_actions[kCmdUnmountAll]);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_actions[kCmdOptions]);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_actions[kCmdQuit]);
    updateCommandStates();
    return m_trayMenu;
}

// One QMenu serves both lists, so each call empties it and an earlier result shows the new
// contents. The commands act on the selected disk and not on row, so the caller selects the row
// first; row just chooses between the disk's menu and, when negative, the one for empty space.
QMenu* CMainFrame::diskContextMenu(int row) {
    m_contextMenu->clear();
    updateCommandStates();
    if (row >= 0) {
        m_contextMenu->addAction(m_actions[kCmdExplore]);
        m_contextMenu->setDefaultAction(m_actions[kCmdExplore]);
        m_contextMenu->addAction(m_actions[kCmdUnmount]);
        m_contextMenu->addAction(m_actions[kCmdUnmountAll]);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(m_actions[kCmdFormat]);
        m_contextMenu->addAction(m_actions[kCmdDefragment]);
        m_contextMenu->addAction(m_actions[kCmdProperties]);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(m_actions[kCmdAddToFavorites]);
    } else {
        m_contextMenu->addAction(m_actions[kCmdMount]);
        m_contextMenu->addAction(m_actions[kCmdUnmountAll]);
        m_contextMenu->setDefaultAction(nullptr);
    }
    return m_contextMenu;
}

QMenu* CMainFrame::favoriteContextMenu(int row) {
    m_contextMenu->clear();
    m_contextMenu->setDefaultAction(nullptr);
    const auto& favorites = m_context.settings.favorites;
    // A row past the end is treated like empty space. The disk selection is dropped before the
    // states are worked out, so that they are those of no selected disk.
    if (row < 0 || row >= static_cast<int>(favorites.size())) {
        m_diskList->clearSelection();
        updateCommandStates();
        m_contextMenu->addAction(m_actions[kCmdAddFavoriteFile]);
        m_contextMenu->addAction(m_actions[kCmdOrganizeFavorites]);
        m_contextMenu->addAction(m_actions[kCmdClearFavorites]);
        return m_contextMenu;
    }
    updateCommandStates();
    // A mounted favourite gets its disk's commands, any other one mounting and editing. The match
    // is made by container path in m_disks, so it is as recent as the last refreshDiskList.
    const DiskRow* disk = diskOfContainer(m_disks, favorites[static_cast<std::size_t>(row)]);
    if (disk != nullptr) {
        // The favourite's disk becomes the selected disk (the favourites' selection change
        // has done that); its disk menu follows, without "Add to favorites".
        m_contextMenu->addAction(m_actions[kCmdExplore]);
        m_contextMenu->setDefaultAction(m_actions[kCmdExplore]);
        m_contextMenu->addAction(m_actions[kCmdUnmount]);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(m_actions[kCmdFormat]);
        m_contextMenu->addAction(m_actions[kCmdDefragment]);
        m_contextMenu->addAction(m_actions[kCmdProperties]);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(m_actions[kCmdRemoveFavorite]);
        m_contextMenu->addAction(m_actions[kCmdClearFavorites]);
    } else {
        m_contextMenu->addAction(m_actions[kCmdMountFavorite]);
        m_contextMenu->setDefaultAction(m_actions[kCmdMountFavorite]);
        m_contextMenu->addAction(m_actions[kCmdEditFavorite]);
        m_contextMenu->addSeparator();
        m_contextMenu->addAction(m_actions[kCmdRemoveFavorite]);
        m_contextMenu->addAction(m_actions[kCmdClearFavorites]);
        m_contextMenu->addAction(m_actions[kCmdAddFavoriteFile]);
        m_contextMenu->addAction(m_actions[kCmdOrganizeFavorites]);
    }
    return m_contextMenu;
}

// Runs during the setup and after each language change, so it has to cope with missing parts:
// m_tray is still null on the first call, and m_languages may be null throughout.
void CMainFrame::retranslate() {
    for (const auto& [id, action] : m_actions) {
        const ActionSpec& spec = *m_specs.at(id);
        action->setText(vx::tr(spec.text));
        // Without a tool tip of its own an action shows one that Qt derives from its text, so it
        // is translated with it.
        if (spec.toolTip != nullptr) {
            action->setToolTip(vx::tr(spec.toolTip));
        }
    }
    m_fileMenu->setTitle(vx::tr(kMenuFile));
    m_backupMenu->setTitle(vx::tr(kMenuBackup));
    m_diskMenu->setTitle(vx::tr(kMenuDisks));
    m_favoritesMenu->setTitle(vx::tr(kMenuFavorites));
    m_languageMenu->setTitle(vx::tr(kMenuLanguage));
    m_toolsMenu->setTitle(vx::tr(kMenuTools));
    m_helpMenu->setTitle(vx::tr(kMenuHelp));
    QStringList diskHeaders;
    for (const auto& column : kDiskColumns) {
        diskHeaders << vx::tr(column.title);
    }
    m_diskList->setHeaderLabels(diskHeaders);
    QStringList favoriteHeaders;
    for (const auto& column : kFavoriteColumns) {
        favoriteHeaders << vx::tr(column.title);
    }
    m_favoritesList->setHeaderLabels(favoriteHeaders);
    if (m_languages != nullptr) {
        m_languages->buildLanguageMenu(m_languageMenu);
    }
    if (m_tray != nullptr) {
        m_tray->setToolTip(QStringLiteral("Vaultex"));
    }
    // The cells hold translated words too, such as a disk's access or a favourite's state, so the
    // rows and the status text have to be made again.
    refreshDiskList();
}

// To be called once after construction. The settings are loaded before the hot keys, the language
// and the layout, which all read them. The hot key actions are attached before registerHotKeys, so
// that no key can arrive without its action, and device events are let in after the lists have
// been filled.
void CMainFrame::postCreationSetup() {
    retranslate();
    createTray();

    if (HotKeyEntry* all = m_context.settings.findHotKey(kHotKeyUnmountAll)) {
        all->action = [this] {
            // A copy, since refreshDiskList replaces m_disks while the command runs.
            // reportUnmounted compares it with a fresh list, so after a "No" to the question the
            // disks are still found and none is counted as unmounted.
            const auto before = m_disks;
            runCommand(kCmdUnmountAll);
            reportUnmounted(before, vx::tr("Disks unmounted by hot key: %1"));
        };
    }
    if (HotKeyEntry* forcibly = m_context.settings.findHotKey(kHotKeyUnmountAllForcibly)) {
        // This key goes straight to the flow, past the check in runCommand and the question in
        // unmountAll, and therefore has to refresh the list itself.
        forcibly->action = [this] {
            const auto before = m_disks;
            m_flows.unmountAllForcibly(this, static_cast<int>(m_disks.size()));
            refreshDiskList();
            reportUnmounted(before, vx::tr("Disks unmounted by hot key: %1"));
        };
    }
    if (!m_context.settings.load()) {
        // A failed load without a recorded problem passes without a message, and the setup goes on
        // either way.
        if (const auto& problem = m_context.settings.problem()) {
            messageBoxFor(
                this,
                vx::tr("The settings in %1 cannot be read (%2).\nVaultex uses its default settings and "
                       "leaves the file unchanged until it is repaired or removed.")
                    .arg(QString::fromStdString(problem->path), QString::fromStdString(problem->detail)),
                vx::tr("Error"), mb::kOk | mb::kIconError);
        }
    }
    m_hotKeys = new platform::GlobalHotKeys(this);
    connect(m_hotKeys, &platform::GlobalHotKeys::activated, this, &CMainFrame::onHotKey);
    m_hotKeyRegistrar = std::make_unique<HotKeyRegistrar>(*m_hotKeys);
    registerHotKeys();
    m_inactivityTimer->start();

    if (m_languages != nullptr) {
        m_languages->setStoreFunction([this](const QString& name) {
            m_context.settings.language = name.toStdString();
            saveSettings();
        });
        connect(m_languages, &LanguageManager::languageApplied, this, [this] { retranslate(); });
        // applyLanguage and not selectLanguage: the name has just come from the settings and need
        // not be stored again. Its signal, connected above, runs retranslate.
        m_languages->applyLanguage(QString::fromStdString(m_context.settings.language));
    }
    // Needed where there is no language manager: no signal has then refilled the lists since the
    // settings, with their favourites, were loaded.
    retranslate();
    applyLayout();

    m_deviceWatcher = new platform::DeviceWatcher(this);
    connect(m_deviceWatcher, &platform::DeviceWatcher::volumeArrived, this, &CMainFrame::onVolumeArrived);
    connect(m_deviceWatcher, &platform::DeviceWatcher::volumeRemoved, this, [this] { onVolumeRemoved(); });
    (void)m_deviceWatcher->start();
    m_setUp = true;
    if (m_context.settings.checkForUpdates) {
        checkForUpdates(true);
    }
}

void CMainFrame::enterLogonMode() {
    // The window is hidden first and the startup containers follow a second later from the event
    // loop, so this call returns without waiting for a mount. With an empty list the timer is not
    // started.
    hide();
    if (!m_context.settings.startups.empty()) {
        m_startupTimer->start();
    }
}

// Runs during the setup and again after the options were accepted, when the keys may have changed.
// Before postCreationSetup there is no registrar and nothing happens.
void CMainFrame::registerHotKeys() {
    if (m_hotKeyRegistrar) {
        m_context.settings.registerHotKeys(*m_hotKeyRegistrar);
    }
}

void CMainFrame::onHotKey(int id) {
    // The id is the number HotKeyRegistrar returned for the key, counted up from 1. It travels
    // through the signal as an int and is turned back into the type that Settings was given.
    m_context.settings.onHotKey(static_cast<std::uint32_t>(id));
}

void CMainFrame::setToolLauncher(int command, ToolLauncher launcher) {
    // A second launcher for the same command replaces the first. The states are updated at once,
    // because a command without a slot stays greyed until m_tools has an entry for it.
    m_tools[command] = std::move(launcher);
    updateCommandStates();
}

CommandState CMainFrame::commandState() const {
    CommandState state;
    const DiskRow* disk = selectedDisk();
    state.diskSelected = disk != nullptr;
    // Three conditions beyond a selection: the container is a file, its path is known and it is
    // not in the favourites yet. A favourite is mounted again by its path, so a disk without one
    // could not serve.
    state.selectedDiskCanBeFavorite = disk != nullptr && disk->kind == engine::kDiskKindFile &&
                                      !disk->containerPath.empty() &&
                                      !m_context.settings.isFavorite(disk->containerPath);
    state.diskCount = static_cast<int>(m_disks.size());
    state.defragmenterAvailable = disk != nullptr && defragmenterAvailable(disk->fileSystem);
    state.favoriteSelected = selectedFavorite() >= 0;
    state.favoriteCount = static_cast<int>(m_context.settings.favorites.size());
    // languages() reads the folder anew, so the count follows files added or removed while the
    // program runs. Without a manager there is English alone, which counts as 1.
    state.languageCount = m_languages != nullptr ? static_cast<int>(m_languages->languages().size()) : 1;
    return state;
}

bool CMainFrame::isEnabled(int command) const {
    return isCommandEnabled(command, commandState()) && isConnected(command);
}

bool CMainFrame::isConnected(int command) const {
    const auto it = m_specs.find(command);
    if (it == m_specs.end()) {
        return true; // a list item
    }
    const ActionSpec& spec = *it->second;
    if (spec.slot == nullptr) {
        // Carried out by another part of the program; without it the command is greyed.
        return m_tools.count(command) != 0;
    }
    // An entry without a test needs nothing further. Otherwise the member function named in the
    // table is asked each time, so a part connected later is noticed at the next update.
    return spec.connected == nullptr || (this->*spec.connected)();
}

void CMainFrame::updateCommandStates() {
    // The state is gathered once for the whole loop. Calling isEnabled for each action would
    // gather it again every time, reading the language folder along the way.
    const CommandState state = commandState();
    for (const auto& [id, action] : m_actions) {
        action->setEnabled(isCommandEnabled(id, state) && isConnected(id));
    }
    // setChecked does not emit triggered, so this does not call toggleExpertMode back.
    m_actions[kCmdExpertMode]->setChecked(m_context.settings.expertMode);
}

// The result says whether a launcher exists, not how its tool ended. A launcher that returns true
// has the disk list read again; one that returns false leaves the list alone.
bool CMainFrame::launchTool(int command) {
    const auto it = m_tools.find(command);
    if (it == m_tools.end()) {
        return false;
    }
    if (it->second(this)) {
        refreshDiskList();
    }
    return true;
}

// Takes the same way as a click, for the hot key, a double click and the Enter key. False means
// that the command is unknown or disabled and that nothing ran; true does not tell whether the
// user then cancelled a dialog.
bool CMainFrame::runCommand(int command) {
    QAction* found = action(command);
    if (found == nullptr || !isEnabled(command)) {
        return false;
    }
    // The actions' states as of now: an action left greyed from before ignores its trigger.
    updateCommandStates();
    found->trigger();
    return true;
}

void CMainFrame::toggleExpertMode() {
    // The setting is what counts, not the check mark, which Qt has already toggled by now on a
    // click. applyLayout calls updateCommandStates, and that sets the mark from the setting.
    m_context.settings.expertMode = !m_context.settings.expertMode;
    applyLayout();
    saveSettings();
}

void CMainFrame::askToQuit() {
    if (messageBoxFor(this, vx::tr("Are you sure you want to quit?"), vx::tr("Warning"),
                      mb::kYesNo | mb::kIconWarning) == mb::kIdYes) {
        quitNow();
    }
}

void CMainFrame::exploreSelectedDisk() {
    if (const DiskRow* disk = selectedDisk()) {
        explore(QString::fromStdString(disk->mountPoint));
    }
}

void CMainFrame::formatSelectedDisk() {
    const DiskRow* disk = selectedDisk();
    if (disk != nullptr &&
        messageBoxFor(this,
                      vx::tr("Warning: ALL DATA WILL BE DESTROYED\r\nAre you sure you want to format disk?"),
                      vx::tr("Warning"), mb::kYesNo | mb::kIconWarning) == mb::kIdYes) {
        runFormatDialog(this, m_context.engine, m_context.api, *disk);
        refreshDiskList();
    }
}

void CMainFrame::defragmentSelectedDisk() {
    if (const DiskRow* disk = selectedDisk()) {
        runDefragmenter(this, *disk);
    }
}

void CMainFrame::showSelectedDiskProperties() {
    if (const DiskRow* disk = selectedDisk()) {
        showDiskProperties(this, *disk);
    }
}

void CMainFrame::addSelectedDiskToFavorites() {
    const DiskRow* disk = selectedDisk();
    if (disk != nullptr && m_context.settings.addFavorite(disk->containerPath)) {
        rebuildFavorites();
    }
}

void CMainFrame::mountChosenFile() {
    const QString path = chooseContainerFile(this);
    if (!path.isEmpty()) {
        mountContainer(path, false);
    }
}

void CMainFrame::unmountSelectedDisk() {
    const DiskRow* disk = selectedDisk();
    if (disk == nullptr) {
        return;
    }
    // A copy, because the pointer from selectedDisk ends with the next refreshDiskList, and a
    // device event may cause one while the unmount is still going on.
    const DiskRow row = *disk;
    if (m_flows.unmountDisk(this, row.letter, QString::fromStdString(row.name),
                            QString::fromStdString(row.mountPoint))) {
        refreshDiskList();
    }
}

void CMainFrame::openHelpContents() {
    openAddress(QFileInfo::exists(QLatin1String(kHelpFile)) ? QLatin1String(kHelpFile)
                                                            : QLatin1String(kHomePage));
}

void CMainFrame::openFeedbackPage() {
    openAddress(QLatin1String(kFeedbackPage));
}

void CMainFrame::openHomePage() {
    openAddress(QLatin1String(kHomePage));
}

void CMainFrame::checkForUpdatesNow() {
    checkForUpdates(false);
}

void CMainFrame::mountFavorite(int index) {
    const auto& favorites = m_context.settings.favorites;
    // The index can be -1, which is what selectedFavorite returns without a selection, so both
    // ends are checked before the list is read.
    if (index >= 0 && index < static_cast<int>(favorites.size())) {
        mountContainer(QString::fromStdString(favorites[static_cast<std::size_t>(index)]), false);
    }
}

void CMainFrame::mountSelectedFavorite() {
    mountFavorite(selectedFavorite());
}

void CMainFrame::editContainer() {
    // The launcher is called directly, as the command is enabled just while editorConnected holds.
    // The empty path names no container; editSelectedFavorite passes the path of its favourite.
    if (m_editLauncher(this, QString())) {
        refreshDiskList();
    }
}

void CMainFrame::editSelectedFavorite() {
    const int row = selectedFavorite();
    if (row >= 0 && m_editLauncher(this, QString::fromStdString(
                                             m_context.settings.favorites[static_cast<std::size_t>(row)]))) {
        refreshDiskList();
    }
}

void CMainFrame::mountContainer(const QString& path, bool fromFlashDrive) {
    const auto result = m_flows.mountContainer(this, path, fromFlashDrive);
    // The folder is opened for a mount that succeeded and asked for it. The list is read again in
    // either case, also after a mount that failed or was given up.
    if (result.mounted && result.runExplorer) {
        openExploreTimer();
    }
    refreshDiskList();
}

void CMainFrame::openExploreTimer() {
    // A running wait is not restarted. With mounts at 0 and 3 seconds the timer fires once, at 5
    // seconds, and opens the disk that was mounted last.
    if (!m_exploreTimer->isActive()) {
        m_exploreTimer->start();
    }
}

void CMainFrame::onExploreTimer() {
    m_exploreTimer->stop();
    // The engine, not the list, is asked which disk came last. If there is none, or it has been
    // unmounted during the wait, the mount point is empty and explore does nothing.
    const std::string mountPoint = runOffGuiThread(quietWork(), [&engine = m_context.engine] {
        const char letter = engine.getLastMountedLetter();
        engine::IVirtualDisk* disk = letter != 0 ? engine.getDisk(letter) : nullptr;
        return disk != nullptr ? disk->getMountPoint() : std::string();
    });
    explore(QString::fromStdString(mountPoint));
}

void CMainFrame::explore(const QString& path) {
    if (!path.isEmpty() && m_opener) {
        m_opener(path);
    }
}

void CMainFrame::openAddress(const QString& address) {
    if (m_opener) {
        m_opener(address);
    }
}

void CMainFrame::unmountAll() {
    if (messageBoxFor(this, vx::tr("Are you sure you want to unmount all virtual disks?"), vx::tr("Warning"),
                      mb::kYesNo | mb::kIconWarning) != mb::kIdYes) {
        return;
    }
    (void)m_flows.unmountAllAsking(this);
    refreshDiskList();
}

void CMainFrame::refreshDiskList() {
    // Asked for again while the daemon answers (a timer, a device event): one more round
    // once this one has its answer, so the list shows the later state.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    std::vector<DiskRow> disks;
    {
        // The rollback clears m_refreshing on each way out, an exception included. A request that
        // comes during the wait just sets m_refreshAgain; the loop then discards the answer it
        // gets and asks once more. Without such a request it runs a single time.
        const QScopedValueRollback<bool> refreshing(m_refreshing, true);
        do {
            m_refreshAgain = false;
            disks = listDisks(m_context.engine);
        } while (m_refreshAgain);
    }
    // Read before m_disks is replaced, as the pointer refers into it. The letter finds the disk
    // again afterwards, since row numbers shift when another disk goes; 0 stands for no selection.
    const DiskRow* previous = selectedDisk();
    const char selectedLetter = previous != nullptr ? previous->letter : 0;
    m_disks = std::move(disks);
    // Clearing and filling the list emit selection signals. With this flag set the handlers ignore
    // them, and showSelection runs once at the end against the complete list.
    m_inSelectionChange = true;
    m_diskList->clear();
    const QIcon icon = desktopIcon(":disk-encrypted");
    QTreeWidgetItem* toSelect = nullptr;
    for (const auto& disk : m_disks) {
        auto* item = new QTreeWidgetItem(m_diskList);
        item->setIcon(0, icon);
        item->setText(0, QString::fromStdString(disk.name));
        item->setToolTip(0, QString::fromStdString(disk.mountPoint));
        item->setText(1, QString::fromStdString(diskSizeText(disk)));
        item->setText(2, vx::tr(diskLocationText(disk)));
        item->setText(3, vx::tr(diskCipherText(disk).c_str()));
        item->setText(4, vx::tr(diskAccessText(disk)));
        if (disk.letter == selectedLetter) {
            toSelect = item;
        }
    }
    // A selected disk that has been unmounted is not found in the new rows, and the list is then
    // left without a selection.
    if (toSelect != nullptr) {
        m_diskList->setCurrentItem(toSelect);
    }
    m_inSelectionChange = false;
    showSelection();
    // The favourites' icons and status words come from m_disks, so they have to be made again
    // whenever it has changed.
    rebuildFavorites();
    updateColumnWidths();
    emit diskListRefreshed();
}

void CMainFrame::rebuildFavorites() {
    // The selection is kept by row number. After row 2 of 5 is removed, the former row 3 has moved
    // up and becomes selected; after the last row is removed, none is.
    const int previous = selectedFavorite();
    m_favoritesMenu->clear();
    const auto& favorites = m_context.settings.favorites;
    for (std::size_t i = 0; i < favorites.size(); ++i) {
        // The numbers follow the order of the list: the third favourite gets kCmdFavoriteFirst +
        // 2. action() and runCommand find the item by the object name made from it.
        const int id = kCmdFavoriteFirst + static_cast<int>(i);
        // A path is shown as it is: an ampersand in it is no mnemonic.
        QAction* item = m_favoritesMenu->addAction(
            QString::fromStdString(favorites[i]).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setObjectName(QStringLiteral("command%1").arg(id));
        // The lambda holds the index, not the path, so each change of the favourites has to be
        // followed by a rebuild, or an old item would mount its neighbour.
        connect(item, &QAction::triggered, this, [this, i] { mountFavorite(static_cast<int>(i)); });
    }
    m_favoritesMenu->addSeparator();
    m_favoritesMenu->addAction(m_actions[kCmdOrganizeFavorites]);

    m_inSelectionChange = true;
    m_favoritesList->clear();
    const QIcon unmounted = desktopIcon(":disk-plain");
    const QIcon mounted = desktopIcon(":disk-encrypted");
    for (const auto& row : favoriteRows(favorites, m_disks)) {
        auto* item = new QTreeWidgetItem(m_favoritesList);
        item->setIcon(0, row.mounted ? mounted : unmounted);
        item->setText(0, QString::fromStdString(row.path));
        item->setToolTip(0, QString::fromStdString(row.path));
        item->setText(1, row.mounted ? vx::tr("Mounted") : vx::tr("Unmounted"));
    }
    if (previous >= 0 && previous < m_favoritesList->topLevelItemCount()) {
        m_favoritesList->setCurrentItem(m_favoritesList->topLevelItem(previous));
    }
    m_inSelectionChange = false;
    updateColumnWidths();
    updateCommandStates();
}

QString CMainFrame::statusText() const {
    if (m_disks.empty()) {
        return vx::tr("There are no mounted containers");
    }
    QString text = trFill("Containers mounted: %d", QString::number(m_disks.size()));
    // Where the selected disk's files are: a Linux user finds them by the mount point.
    if (const DiskRow* disk = selectedDisk(); disk != nullptr && !disk->mountPoint.empty()) {
        text += QStringLiteral("    ") +
                vx::tr("%1 is mounted at %2")
                    .arg(QString::fromStdString(disk->name), QString::fromStdString(disk->mountPoint));
    }
    return text;
}

void CMainFrame::showSelection() {
    m_status->setText(statusText());
    const DiskRow* disk = selectedDisk();
    // The worker gets just the letter: m_disks, and with it the pointer, may be replaced before
    // the answer comes.
    const char letter = disk != nullptr ? disk->letter : 0;
    using Facts = CStaticContainerInfo::Facts;
    const std::optional<Facts> facts =
        letter == 0
            ? std::nullopt
            : runOffGuiThread(quietWork(), [&engine = m_context.engine, letter]() -> std::optional<Facts> {
                  engine::IVirtualDisk* current = engine.getDisk(letter);
                  // The disk can have been unmounted since the list was read. The tile is then
                  // emptied, as it is without a selection.
                  if (current == nullptr) {
                      return std::nullopt;
                  }
                  // The facts are taken after the refresh and on the worker as well. They come
                  // back as a value, so the engine's disk object is not touched on the GUI thread.
                  current->refresh();
                  return CStaticContainerInfo::factsOf(*current);
              });
    if (facts) {
        m_info->showFacts(*facts);
    } else {
        m_info->clear();
    }
    updateCommandStates();
}

// The rows of the list and the elements of m_disks match one to one, as refreshDiskList fills the
// list from it in order. The pointer refers into m_disks and ends with the next refresh; copy the
// row to keep it across a dialog or a wait. Null means that nothing is selected or that the row
// lies beyond m_disks.
const DiskRow* CMainFrame::selectedDisk() const {
    const QList<QTreeWidgetItem*> items = m_diskList->selectedItems();
    if (items.isEmpty()) {
        return nullptr;
    }
    const int row = m_diskList->indexOfTopLevelItem(items.front());
    if (row < 0 || row >= static_cast<int>(m_disks.size())) {
        return nullptr;
    }
    return &m_disks[static_cast<std::size_t>(row)];
}

// The row number is used directly as the index into settings.favorites, and -1 means none. The
// bound is checked because the settings may already be shorter than the list until
// rebuildFavorites has run.
int CMainFrame::selectedFavorite() const {
    const QList<QTreeWidgetItem*> items = m_favoritesList->selectedItems();
    if (items.isEmpty()) {
        return -1;
    }
    const int row = m_favoritesList->indexOfTopLevelItem(items.front());
    return row < static_cast<int>(m_context.settings.favorites.size()) ? row : -1;
}

void CMainFrame::onDiskSelectionChanged() {
    if (m_inSelectionChange) {
        return;
    }
    m_inSelectionChange = true;
    showSelection();
    m_inSelectionChange = false;
}

void CMainFrame::onFavoriteSelectionChanged() {
    if (m_inSelectionChange) {
        return;
    }
    m_inSelectionChange = true;
    const int row = selectedFavorite();
    const DiskRow* disk =
        row >= 0 ? diskOfContainer(m_disks, m_context.settings.favorites[static_cast<std::size_t>(row)])
                 : nullptr;
    // Dropping and setting the disk selection emit signals of their own. The flag set above keeps
    // onDiskSelectionChanged from asking the engine about the states in between.
    m_diskList->clearSelection();
    if (disk != nullptr) {
        // diskOfContainer returns a pointer to an element of m_disks, so its distance from the
        // start is the row: the third element gives 2.
        const auto index = static_cast<int>(disk - m_disks.data());
        m_diskList->setCurrentItem(m_diskList->topLevelItem(index));
    }
    showSelection();
    m_inSelectionChange = false;
}

void CMainFrame::onFavoriteActivated(QTreeWidgetItem* item) {
    const int row = m_favoritesList->indexOfTopLevelItem(item);
    if (row < 0 || row >= static_cast<int>(m_context.settings.favorites.size())) {
        return;
    }
    const std::string& path = m_context.settings.favorites[static_cast<std::size_t>(row)];
    // Activating a mounted favourite opens its folder instead of trying to mount the container a
    // second time.
    if (const DiskRow* disk = diskOfContainer(m_disks, path)) {
        explore(QString::fromStdString(disk->mountPoint));
    } else {
        mountContainer(QString::fromStdString(path), false);
    }
}

void CMainFrame::updateColumnWidths() {
    // Each column its share of the list, but never narrower than its title and texts (a
    // favourite's path excepted: it is elided in the middle and shown whole as a tooltip).
    const auto apply = [](QTreeWidget* list, const auto& columns, int elidedColumn) {
        std::vector<int> percents;
        std::vector<int> needed;
        int column = 0;
        for (const auto& c : columns) {
            percents.push_back(c.percent);
            const int header = list->header()->sectionSizeHint(column);
            // The elided column needs no more than its header; for the others the wider of header
            // and cells counts. sizeHintForColumn is protected in QTreeView but public in
            // QAbstractItemView, hence the cast; as the call is virtual, the tree's version still
            // runs.
            needed.push_back(
                column == elidedColumn
                    ? header
                    : std::max(header, static_cast<QAbstractItemView*>(list)->sizeHintForColumn(column)));
            ++column;
        }
        const auto widths = columnWidths(list->viewport()->width(), percents, needed);
        for (std::size_t i = 0; i < widths.size(); ++i) {
            list->setColumnWidth(static_cast<int>(i), widths[i]);
        }
    };
    // -1 matches no column, so the texts of the disk list count in full; in the favourites column
    // 0, the path, is the one that may be elided.
    apply(m_diskList, kDiskColumns, -1);
    apply(m_favoritesList, kFavoriteColumns, 0);
}

// Cuts the wanted size to the room the frame leaves, raises it to the minimum as far as that fits,
// and centres it. With 860 x 560 wanted on a screen of 1024 x 768 the room is 1008 x 720, x is
// (1024 - 860) / 2 = 82 and y is 40 + (720 - 560) / 2 = 120.
QRect CMainFrame::fittedGeometry(const QSize& wanted, const QSize& minimum, const QRect& available) {
    // Room for the window manager's frame around the client area.
    const QSize room = (available.size() - QSize(2 * kFrameSide, kFrameTop + kFrameSide)).expandedTo({1, 1});
    // The minimum is cut to the room as well, or it would push the window off a small screen: on
    // 640 x 480 the room is 624 x 432, and that wins over 687 x 485.
    const QSize size = wanted.boundedTo(room).expandedTo(minimum.boundedTo(room));
    const int x = available.x() + (available.width() - size.width()) / 2;
    const int y =
        available.y() + kFrameTop + (available.height() - kFrameTop - kFrameSide - size.height()) / 2;
    return {QPoint(x, y), size};
}

void CMainFrame::placeOnScreen(const QRect& available) {
    const QRect place = fittedGeometry(size(), QSize(kMinimumWidth, kMinimumHeight), available);
    // The minimum has to shrink before the resize, as Qt does not make a window smaller than its
    // minimum size.
    setMinimumSize(QSize(kMinimumWidth, kMinimumHeight).boundedTo(place.size()));
    resize(place.size());
    // A window's position is its frame's.
    move(place.topLeft() - QPoint(kFrameSide, kFrameTop));
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    updateColumnWidths();
}

void CMainFrame::applyLayout() {
    // Outside expert mode the disk list is the one pane left. Hiding the favourites also affects
    // eventFilter, which then leaves the Tab key on the disk list to Qt.
    const bool expert = m_context.settings.expertMode;
    m_infoPane->setVisible(expert);
    m_favoritesPane->setVisible(expert);
    if (expert) {
        // A splitter that has not been laid out yet can report a small height, so at least 300 is
        // assumed. A height of 450 gives 150 to the favourites and 300 to the disks.
        const int height = std::max(m_inner->height(), 300);
        m_inner->setSizes({150, height - 150});
    }
    updateCommandStates();
    updateColumnWidths();
}

void CMainFrame::saveSettings() {
    // Saving applies the protection of the listed containers: a request to the service.
    (void)runOffGuiThread(quietWork(), [&settings = m_context.settings] { return settings.save(); });
}

void CMainFrame::addFavoritesFromDialog() {
    const QString path = chooseContainerFile(this);
    if (!path.isEmpty() && m_context.settings.addFavorite(path.toStdString())) {
        saveSettings();
        rebuildFavorites();
    }
}

void CMainFrame::organizeFavorites() {
    OrganizeFavoritesDlg dialog(m_context.settings.favorites, this);
    // The settings take over the dialog's list on acceptance alone; after a cancel the file, the
    // menu and the list stay as they were.
    if (dialog.exec() == QDialog::Accepted) {
        m_context.settings.favorites = dialog.favorites();
        saveSettings();
        rebuildFavorites();
    }
}

void CMainFrame::removeFavorite() {
    const int row = selectedFavorite();
    if (row < 0) {
        return;
    }
    if (messageBoxFor(this, vx::tr("Are you sure?"), vx::tr("Warning"), mb::kYesNo | mb::kIconWarning) ==
        mb::kIdYes) {
        auto& favorites = m_context.settings.favorites;
        favorites.erase(favorites.begin() + row);
        saveSettings();
        rebuildFavorites();
    }
}

void CMainFrame::clearFavorites() {
    if (m_context.settings.favorites.empty()) {
        return;
    }
    if (messageBoxFor(this, vx::tr("Are you sure?"), vx::tr("Warning"), mb::kYesNo | mb::kIconWarning) ==
        mb::kIdYes) {
        m_context.settings.favorites.clear();
        saveSettings();
        rebuildFavorites();
    }
}

void CMainFrame::showOptions() {
    // The sheet edits a copy and, on OK, copies it back and saves.
    if (!m_optionsLauncher(this, m_context.settings)) {
        return;
    }
    // What the sheet may have changed is put into effect here: the hot keys, expert mode, and the
    // menu and list of the favourites.
    registerHotKeys();
    applyLayout();
    rebuildFavorites();
}

void CMainFrame::showAbout() {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    AboutFacts facts = machineAboutFacts();
    // If the version cannot be read, facts stays as machineAboutFacts returned it and the box
    // opens all the same.
    if (runOffGuiThread(quietWork(), [&] { return m_context.engine.getDriverVersion(major, minor); })) {
        facts.driverVersion = std::make_pair(major, minor);
    }
    // The box has the window as its parent and is owned by the unique_ptr as well. Deleting it at
    // the end of this method takes it off the parent's list of children, so it is not deleted
    // twice.
    std::unique_ptr<QDialog> box(createAboutBox(this, facts, windowIcon().pixmap(64, 64)));
    box->exec();
}

namespace {

// Stores the answer and carries it to the main window's thread; the frame may be gone by then.
class UpdateAnswer : public update::IUpdateResult {
public:
    explicit UpdateAnswer(CMainFrame* frame) : m_frame(frame) {}
    void onResult(bool success, const update::UpdateResult& result) override {
        // The values are copied out, because result is a reference that need not last until the
        // queued call runs.
        const int status = result.status;
        const QString version = QString::fromStdString(result.newVersion);
        const QString details = QString::fromStdString(result.details);
        QPointer<CMainFrame> frame = m_frame;
        // A queued call runs in the thread of its context object: the window, or the application
        // once the window is gone. The lambda tests the pointer again, because the window can be
        // deleted while the call waits in the queue.
        QMetaObject::invokeMethod(
            m_frame.data() != nullptr ? static_cast<QObject*>(m_frame.data()) : QCoreApplication::instance(),
            [frame, success, status, version, details] {
                if (frame) {
                    frame->onUpdateResult(success, status, version, details);
                }
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<CMainFrame> m_frame;
};

} // namespace

void CMainFrame::checkForUpdates(bool silent) {
    if (m_updater == nullptr) {
        return;
    }
    if (m_tray != nullptr) {
        m_tray->showBalloon(QStringLiteral("Vaultex"), vx::tr("Checking for updates..."), 3);
    }
    // Kept in a member, as the answer may come after this method has returned. A later check
    // overwrites it, so the latest one decides how much onUpdateResult says.
    m_silentUpdateCheck = silent;
    update::UpdateRequest request;
    request.currentVersion = "2.02";
    request.address = m_context.settings.updateAddress.empty() ? update::kDefaultUpdateAddress
                                                               : m_context.settings.updateAddress;
    // The answer object is shared with the updater and refers to the window through a QPointer, so
    // a check in progress neither keeps the window alive nor needs it to be.
    m_updater->check(request, std::make_shared<UpdateAnswer>(this));
}

void CMainFrame::onUpdateResult(bool success, int status, const QString& version, const QString& details) {
    // A status other than current counts as a new version and is offered even after a silent
    // check. Silence covers the two other outcomes, no update and a failed check.
    if (success && status != update::kUpdateStatusCurrent) {
        const QString text =
            vx::tr("New version %s is available\r\nUpdate details:\r\n%s\r\nDo you want to download it?");
        // The inner call supplies the version for the first %s of the text, the outer one the
        // details for the second.
        if (messageBoxFor(this, fillText(fillText(text, version), details), vx::tr("Vaultex update module"),
                          mb::kYesNo | mb::kIconWarning) == mb::kIdYes) {
            openAddress(QLatin1String(kHomePage));
        }
        return;
    }
    if (m_silentUpdateCheck) {
        return;
    }
    if (success) {
        messageBoxFor(this, vx::tr("There are no updates available"), vx::tr("Vaultex update module"),
                      mb::kOk | mb::kIconInformation);
    } else {
        // A failed check is not "no updates": say that it failed and why.
        messageBoxFor(this, vx::tr("The check for updates failed:\n%1").arg(details),
                      vx::tr("Vaultex update module"), mb::kOk | mb::kIconWarning);
    }
}

void CMainFrame::showFromTray() {
    // Just the minimised bit is cleared, so a window that was maximised comes back maximised.
    // show() alone would leave a minimised window minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CMainFrame::quitNow() {
    // Set before quit(), which in Qt 6 first asks the open windows to close: closeEvent then
    // accepts at once instead of asking the user again.
    m_quitting = true;
    QApplication::quit();
}

bool CMainFrame::canHideToTray() const {
    // Both are needed: the icon exists from createTray on, but a desktop without a tray does not
    // display it, and a hidden window could then not be brought back by a click.
    return m_tray != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_quitting) {
        event->accept();
        return;
    }
    if (m_context.settings.minimizeOnClose && canHideToTray()) {
        hide();
        event->ignore();
        return;
    }
    // The close is refused first. After a "Yes" it is quitNow that ends the program as a whole,
    // and the close event this causes is accepted above.
    event->ignore();
    if (messageBoxFor(this, vx::tr("Are you sure you want to quit?"), vx::tr("Warning"),
                      mb::kYesNo | mb::kIconWarning) == mb::kIdYes) {
        quitNow();
    }
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) != 0 &&
        canHideToTray()) {
        // Minimising puts the program into the notification area (deferred: the window
        // manager is still busy with the state change).
        QTimer::singleShot(0, this, [this] {
            hide();
            setWindowState(windowState() & ~Qt::WindowMinimized);
        });
    }
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Plain Tab jumps between the two lists instead of walking through each widget that takes
        // the focus. Shift+Tab is left to Qt, and so is Tab on the disks while the favourites are
        // hidden.
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            if (watched == m_favoritesList) {
                m_diskList->setFocus(Qt::TabFocusReason);
                return true;
            }
            if (watched == m_diskList || watched == m_info) {
                if (m_favoritesList->isVisible()) {
                    m_favoritesList->setFocus(Qt::TabFocusReason);
                    return true;
                }
            }
        }
        // Return and the keypad's Enter are consumed here, so the list does not emit itemActivated
        // as well and run onFavoriteActivated a second time.
        if (watched == m_favoritesList && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (QTreeWidgetItem* item = m_favoritesList->currentItem()) {
                onFavoriteActivated(item);
                return true;
            }
        }
        // Enter on a disk does what a double click does.
        if (watched == m_diskList && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            selectedDisk() != nullptr) {
            runCommand(kCmdExplore);
            return true;
        }
    }
    // The event is passed on afterwards, as the widget still has to handle its own resize.
    if (event->type() == QEvent::Resize) {
        updateColumnWidths();
    }
    return QMainWindow::eventFilter(watched, event);
}

// All or nothing: one folder, one missing file or, over the favourites, one path already listed
// refuses the whole drop. An empty list is refused too, which is also how localFiles reports an
// address that is not a local file.
bool CMainFrame::acceptsDrop(const QStringList& paths, bool overFavorites) const {
    if (paths.isEmpty()) {
        return false;
    }
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile()) {
            return false;
        }
        if (overFavorites && m_context.settings.isFavorite(path.toStdString())) {
            return false;
        }
    }
    return true;
}

void CMainFrame::dropFiles(const QStringList& paths, bool overFavorites) {
    if (overFavorites) {
        bool added = false;
        for (const QString& path : paths) {
            added = m_context.settings.addFavorite(path.toStdString()) || added;
        }
        // Saved and rebuilt once after the loop and not for each file, since a save may involve a
        // request to the service.
        saveSettings();
        rebuildFavorites();
        (void)added;
        return;
    }
    for (const QString& path : paths) {
        // mountContainer returns after its flow has ended, so several files are dealt with one
        // after another.
        mountContainer(path, false);
    }
}

bool CMainFrame::dropPathsAt(const QPoint& pos, QStringList& /*paths*/, bool& overFavorites) const {
    // childAt gives the innermost widget, which over a list's rows is its viewport, so the parents
    // are climbed until one of the lists is met. Elsewhere the climb ends at null and the position
    // is refused.
    QWidget* under = childAt(pos);
    bool overDisks = false;
    overFavorites = false;
    for (QWidget* w = under; w != nullptr; w = w->parentWidget()) {
        if (w == m_diskList) {
            overDisks = true;
            break;
        }
        if (w == m_favoritesList) {
            overFavorites = true;
            break;
        }
    }
    return overDisks || overFavorites;
}

namespace {
QStringList localFiles(const QMimeData* mime) {
    QStringList paths;
    if (mime == nullptr || !mime->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile()) {
            // One address that is not a local file empties the whole result, so that a mixed drop
            // is not carried out in part.
            return {};
        }
        paths << url.toLocalFile();
    }
    return paths;
}
} // namespace

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends move events just after an accepted enter event, so addresses are accepted here in
    // general; position and files are judged in dragMoveEvent.
    if (event->mimeData()->hasUrls()) {
        event->acceptProposedAction();
    }
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* event) {
    QStringList ignored;
    bool overFavorites = false;
    const QStringList paths = localFiles(event->mimeData());
    if (dropPathsAt(event->position().toPoint(), ignored, overFavorites) &&
        acceptsDrop(paths, overFavorites)) {
        // Copy, whatever the source proposed: after a move the source may delete its file, which
        // here is the container itself.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    QStringList ignored;
    bool overFavorites = false;
    const QStringList paths = localFiles(event->mimeData());
    // The tests of dragMoveEvent are made again for the final position, and their overFavorites
    // decides between adding favourites and mounting.
    if (!dropPathsAt(event->position().toPoint(), ignored, overFavorites) ||
        !acceptsDrop(paths, overFavorites)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // After the drag has ended: a mount dialog must not open inside the drop.
    QTimer::singleShot(0, this, [this, paths, overFavorites] { dropFiles(paths, overFavorites); });
}

void CMainFrame::mountStartupList() {
    m_startupTimer->stop();
    // A copy, as a mount can open dialogs and the settings may change before the loop has ended.
    const auto startups = m_context.settings.startups;
    for (const auto& path : startups) {
        mountContainer(QString::fromStdString(path), false);
    }
}

void CMainFrame::onVolumeArrived(const QString& mountPoint) {
    // A disk mounted elsewhere (vaultex-cli, another window) shows up at once.
    refreshDiskList();
    // The search for a container goes on just with the option set and for removable media; for any
    // other volume the refreshed list was all there is to do.
    if (!m_context.settings.scanFlashDrive || !platform::isOnRemovableMedia(mountPoint.toStdString())) {
        return;
    }
    const std::string path = containerOnDrive(mountPoint.toStdString());
    if (path.empty()) {
        return;
    }
    // Override cursors are kept on a stack, so each one set needs its own restore, or the wait
    // cursor would stay.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    mountContainer(QString::fromStdString(path), true);
    QGuiApplication::restoreOverrideCursor();
}

void CMainFrame::onVolumeRemoved() {
    std::vector<DiskRow> disks;
    std::vector<char> letters;
    // Listing, choosing and unmounting are one piece of work, so the letters belong to the disks
    // just collected and not to the older m_disks. Both vectors are filled through references and
    // read after the call has returned.
    runOffGuiThread(quietWork(), [&] {
        disks = collectDisks(m_context.engine);
        letters = lettersWithoutMedia(disks);
        for (const char letter : letters) {
            (void)m_context.engine.unmountDisk(letter, true);
        }
    });
    if (!letters.empty()) {
        // The notification reaches a user whose window is hidden in the notification area.
        std::vector<DiskRow> unplugged;
        // The rows are kept for their names, which the engine's list no longer has once a disk is
        // gone. reportUnmounted finds out which of them really went.
        std::copy_if(disks.begin(), disks.end(), std::back_inserter(unplugged), [&letters](const DiskRow& d) {
            return std::find(letters.begin(), letters.end(), d.letter) != letters.end();
        });
        reportUnmounted(unplugged, vx::tr("Disks unmounted forcibly because their medium was unplugged: %1"));
        messageBoxFor(this, vx::tr(kUnpluggedText), vx::tr("Error"), mb::kOk | mb::kIconError, true);
    }
    refreshDiskList();
}

void CMainFrame::reportUnmounted(const std::vector<DiskRow>& before, const QString& text,
                                 bool evenIfNoneGone) {
    // The engine is asked anew, so what is reported is what has happened and not what was
    // requested. Disks are matched by letter.
    const auto current = listDisks(m_context.engine);
    QStringList gone;
    QStringList stayed;
    for (const auto& disk : before) {
        const bool mounted = std::any_of(current.begin(), current.end(),
                                         [&disk](const DiskRow& d) { return d.letter == disk.letter; });
        (mounted ? stayed : gone) << QString::fromStdString(disk.name);
    }
    // With no disk gone there is normally nothing to report; evenIfNoneGone asks for the busy ones
    // all the same. Of disks A and B with B still mounted, the text names A and a second line
    // names B.
    if (gone.isEmpty() && (!evenIfNoneGone || stayed.isEmpty())) {
        return;
    }
    QString message = gone.isEmpty() ? QString() : text.arg(gone.join(QStringLiteral(", ")));
    if (!stayed.isEmpty()) {
        if (!message.isEmpty()) {
            message += QLatin1Char('\n');
        }
        message += vx::tr("Disks in use stay mounted: %1").arg(stayed.join(QStringLiteral(", ")));
    }
    if (m_notifier) {
        m_notifier(message);
    }
}

void CMainFrame::checkInactivity() {
    // Every disk of the user counts, also those mounted with vaultex-cli or by another
    // instance that this window has not listed: the engine unmounts all of the user's own.
    if (!m_context.settings.autoUnmount || m_inactivityActing) {
        return;
    }
    // Milliseconds since the last input, from m_idleSource if one is set, else from a UserIdleTime
    // made on first use. No value means that the time is unknown; that is treated like activity,
    // so nothing is unmounted.
    std::optional<qint64> idle;
    if (m_idleSource) {
        idle = m_idleSource();
    } else {
        if (!m_idleTime) {
            m_idleTime = std::make_unique<platform::UserIdleTime>();
        }
        if (const auto time = m_idleTime->idleTime()) {
            idle = time->count();
        }
    }
    // The setting is in minutes: 10 means 600000 ms, so 599999 ms still starts a new stretch and
    // 600000 ms acts. The cast comes before the multiplication, so the product is worked out in 64
    // bits.
    if (!idle || *idle < static_cast<qint64>(m_context.settings.autoUnmountIdlePeriod) * 60000) {
        m_idleStretchHandled = false;
        return;
    }
    // Once per stretch of inactivity: a disk that stays busy is reported once, not every minute.
    if (m_idleStretchHandled) {
        return;
    }
    // The variable does not hide the namespace of the same name: in front of :: the lookup skips
    // variables, so engine::kErrorNone still works below.
    auto& engine = m_context.engine;
    m_inactivityActing = true; // the timer may strike again while the daemon answers
    const auto before = listDisks(engine);
    // m_idleStretchHandled stays false here, so a disk mounted later in the same stretch, for
    // instance from the command line, is still unmounted at a later tick.
    if (before.empty()) {
        m_inactivityActing = false;
        return;
    }
    // Set whether or not the unmount then succeeds; the next tick that finds the user active
    // clears it.
    m_idleStretchHandled = true;
    std::uint32_t error = engine::kErrorNone;
    const bool all = runOffGuiThread(
        waitingWindow(this, vx::tr("The containers are being unmounted. Please wait...")), [&] {
            const bool done = engine.unmountAll(false);
            // Read directly after the failed call and on the same thread, before another engine
            // call can replace it.
            error = done ? engine::kErrorNone : m_context.api.getLastError();
            return done;
        });
    refreshDiskList();
    if (!all && error != engine::kErrorNone) {
        messageBoxFor(this, QString::fromUtf8(m_context.api.getErrorDescription(error)), vx::tr("Error"),
                      mb::kOk | mb::kIconError, true);
    }
    // Both places are filled in one pass, so the "%1" put in for %2 survives for reportUnmounted:
    // with 15 minutes the text becomes "Disks unmounted after 15 minutes of inactivity: %1". The
    // last argument asks for a report even if no disk could be unmounted.
    reportUnmounted(before,
                    vx::tr("Disks unmounted after %1 minutes of inactivity: %2")
                        .arg(QString::number(m_context.settings.autoUnmountIdlePeriod), QStringLiteral("%1")),
                    true);
    // Cleared last, so a tick that comes while the message box is open returns at once.
    m_inactivityActing = false;
}

} // namespace vx::gui
