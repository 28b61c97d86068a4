// The main window at twice the scale on a 1400 x 1000 screen: wholly on the screen, and no
// text cut, in English and German.

#include "app/external/ToralUtilities.h"
#include "gui/core/CStaticContainerInfo.h"
#include "gui/core/Language.h"
#include "gui/core/MainFrame.h"
#include "libs/MountEngine/testing/FakeDesktopEngine.h"
#include "platform/registry/RegistryStore.h"
#include "support/widgets/testing/Screenshot.h"

#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace vx;
using namespace vx::gui;

namespace {

const engine::MountEngineFunctions& kApi = vx::gui::testing::fakeEngineFunctions();

// Columns of `list` narrower than their title or texts.
QStringList cutColumns(QTreeWidget* list, int skip = -1) {
    QStringList cut;
    for (int i = 0; i < list->columnCount(); ++i) {
        // The width a column needs is the larger of its title's hint and its contents' hint. The
        // cast is needed because QTreeView makes sizeHintForColumn protected, while the base class
        // has it public.
        const int need = std::max(list->header()->sectionSizeHint(i),
                                  static_cast<QAbstractItemView*>(list)->sizeHintForColumn(i));
        // The default `skip` of -1 matches no column, so every column is checked.
        if (i != skip && list->columnWidth(i) < need) {
            cut << QStringLiteral("%1 (%2 < %3)")
                       .arg(list->headerItem()->text(i))
                       .arg(list->columnWidth(i))
                       .arg(need);
        }
    }
    return cut;
}

} // namespace

// Qt Test calls each slot once per row of its `_data` partner. The second test relies on the
// screen that main() sets up below.
class MainFrameScalingTest : public QObject {
    Q_OBJECT

private slots:
    void placementFitsTheScreen_data() {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("expected");
        // The margins are 8 left, right and below and 40 above. Across: 8 + (1400 - 16 - 860) / 2
        // = 270; down: 40 + (1000 - 48 - 560) / 2 = 236.
        QTest::newRow("large screen: the window's own size, centred")
            << QRect(0, 0, 1400, 1000) << QRect(270, 236, 860, 560);
        // Here 860 x 560 does not fit, so the window fills what the margins leave: 700 - 16 = 684
        // by 500 - 48 = 452, at (8, 40).
        QTest::newRow("scale 2 on 1400 x 1000") << QRect(0, 0, 700, 500) << QRect(8, 40, 684, 452);
        QTest::newRow("second screen to the right, with a panel")
            << QRect(1920, 32, 1280, 992) << QRect(2130, 264, 860, 560);
    }
    void placementFitsTheScreen() {
        QFETCH(QRect, available);
        QFETCH(QRect, expected);
        const QRect place = CMainFrame::fittedGeometry({860, 560}, {687, 485}, available);
        QCOMPARE(place, expected);
        // Growing the result by the margins must still stay inside. In the scale 2 row it gives
        // exactly (0, 0, 700, 500), the whole available area.
        QVERIFY(available.contains(place.adjusted(-8, -40, 8, 8)));
    }

    void scaledWindowIsOnScreenWithNothingCut_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "English";
        QTest::newRow("German") << "German";
    }
    void scaledWindowIsOnScreenWithNothingCut() {
        QFETCH(QString, language);
        QScreen* screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->devicePixelRatio(), 2.0);
        QCOMPARE(screen->size(), QSize(700, 500)); // 1400 x 1000 pixels at twice the scale

        ToralUtilities::ITranslator* translator = nullptr;
        QVERIFY(ToralUtilities::getToralFactory()->getTranslator(&translator));
        LanguageManager languages(translator);
        translator->release();
        QTemporaryDir dir;
        vx::gui::testing::FakeDesktopEngine engine;
        engine.addDisk('E', "/home/user/Private.vxc", 7, true);
        Settings settings(
            std::make_shared<platform::RegistryStore>(dir.filePath("registry.ini").toStdString()));
        settings.language = language.toStdString();
        settings.favorites = {"/home/user/Private.vxc", "/home/user/Documents/Archive/2026/Tax.vxc"};
        (void)settings.save();
        // The frame is declared last and so destroyed first, before the settings, engine and
        // language manager it was built with. The language is set before this line, so the window
        // is created with it already chosen.
        CMainFrame frame(MountContext{engine, kApi, settings}, &languages);
        frame.setOpener([](const QString&) {});
        frame.placeOnScreen(screen->availableGeometry());
        frame.show();
        frame.postCreationSetup();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.diskList()->setCurrentItem(frame.diskList()->topLevelItem(0));
        auto* tile = frame.findChild<CStaticContainerInfo*>(QStringLiteral("infoTile"));
        QVERIFY(tile != nullptr);
        // The tile gets its facts before the checks, so its width is measured with these texts in
        // it.
        tile->showFacts(
            {QStringLiteral("E:"), 1073741823ULL, 536870912ULL, {}, QStringLiteral("NTFS"), 7, true});
        QTest::qWait(50); // the panes follow the tile's new width

        // frameGeometry() includes the window's title bar and borders, which geometry() would
        // leave out.
        QVERIFY2(screen->availableGeometry().contains(frame.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(frame.frameGeometry().x())
                                .arg(frame.frameGeometry().y())
                                .arg(frame.frameGeometry().width())
                                .arg(frame.frameGeometry().height())));
        QVERIFY(tile->width() >= tile->minimumSizeHint().width());
        // Column 0 of the favourites may be narrower than its text; its other columns must fit.
        const QStringList cut = cutColumns(frame.diskList()) + cutColumns(frame.favoritesList(), 0);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
        (void)vx::testing::saveScreenshot(&frame, QStringLiteral("main-window-scale2-%1").arg(language));
    }
};

// A hand-written main, because Qt reads both environment variables while QApplication is
// constructed. They must be set, and the screen file written, before that.
int main(int argc, char** argv) {
    // A 1400 x 1000 screen at twice the scale (the offscreen platform reads its screens from
    // a file).
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens":[{"name":"screen","x":0,"y":0,"width":1400,"height":1000,)"
                   R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})") < 0) {
        return 1;
    }
    // Closing flushes the text to disk, so that the platform plugin finds a complete file.
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    // The file describes a 1400 x 1000 screen with a ratio of 1; the factor 2 turns it into 700 x
    // 500 logical pixels with a ratio of 2.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    MainFrameScalingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainFrameScalingTest.moc"
