// The program's small views and the drive chooser, in English and German, with screenshots.
#include "app/external/IVirtualDisk.h"
#include "app/external/ToralUtilities.h"
#include "common/CipherId.h"
#include "gui/core/CBitmapListCtrl.h"
#include "gui/core/CSelectDriveDlg.h"
#include "gui/core/CStaticContainerInfo.h"
#include "gui/core/CStaticHorizontalTile.h"
#include "gui/core/CWindowHolderView.h"
#include "gui/core/Language.h"
#include "gui/core/MessageBox.h"
#include "support/RefCounted.h"
#include "support/widgets/Tr.h"
#include "support/widgets/testing/Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace vx::gui;
using vx::CIPHER_AES256;
using vx::CIPHER_TWOFISH256;
using vx::platform::DriveType;
using vx::platform::VolumeFacts;

namespace {

// A disk with fixed answers except for the three values the tile tests vary: mount point, cipher
// and access. An empty mount point stands for a disk without a volume.
class FakeDisk : public vx::engine::IVirtualDisk {
public:
    FakeDisk(std::string mountPoint, std::uint32_t cipher, bool readOnly)
        : m_mountPoint(std::move(mountPoint)), m_cipher(cipher), m_readOnly(readOnly) {}
    // 64 MiB, or 67,108,864 bytes. The test without a volume expects a total of 0 from this same
    // disk, so the tile has to take its sizes from the mounted volume and not from here.
    std::uint64_t getSize() const override { return 64u << 20; }
    std::string getName() const override { return "E:"; }
    int getKind() const override { return vx::engine::kDiskKindFile; }
    std::uint32_t getAlgorithm() const override { return m_cipher; }
    bool isReadOnly() const override { return m_readOnly; }
    void refresh() override {}
    std::string getContainerPath() const override { return "/home/user/secret.vxc"; }
    bool isMediaPresent() const override { return true; }
    std::string getMountPoint() const override { return m_mountPoint; }
    std::uint64_t getBytesRead() const override { return 0; }
    std::uint64_t getBytesWritten() const override { return 0; }

private:
    std::string m_mountPoint;
    std::uint32_t m_cipher;
    bool m_readOnly;
};

// The factory hands the translator out through a pointer argument, and it goes into a Ref at once
// so that callers can use the result as a temporary. LanguageScope asks again for each load and
// unload and keeps no reference itself.
ToralUtilities::Ref<ToralUtilities::ITranslator> translator() {
    ToralUtilities::ITranslator* t = nullptr;
    ToralUtilities::getToralFactory()->getTranslator(&t);
    return ToralUtilities::Ref<ToralUtilities::ITranslator>(t);
}

// Loads a language for the rest of a test; English again at the end.
class LanguageScope {
public:
    // English loads no file, so m_loaded stays false for it just as it does after a failed load.
    // ok() tells the two cases apart by the name.
    explicit LanguageScope(const QString& language) {
        if (language != QLatin1String("English")) {
            m_loaded = translator()->load(QDir(LanguageManager::languageFolder()).filePath(language));
        }
    }
    // Runs also when a QVERIFY fails, because the macro returns from the test function, so a
    // German row can't leave its texts to the next one. It unloads even if nothing was loaded.
    ~LanguageScope() { translator()->unload(); }
    // Pass the same name as to the constructor; a failed German load gives false here and stops
    // the test before it compares texts.
    [[nodiscard]] bool ok(const QString& language) const {
        return m_loaded || language == QLatin1String("English");
    }

private:
    bool m_loaded = false;
};

// Drive source for the dialog tests: two fixed drives in a known order, and an empty list for
// other types. The second mount point has a space in it.
QList<VolumeFacts> twoDrives(DriveType type) {
    if (type != DriveType::Fixed) {
        return {};
    }
    VolumeFacts system;
    system.mountPoint = QStringLiteral("/");
    system.device = QStringLiteral("/dev/nvme0n1p2");
    system.label = QStringLiteral("system");
    system.fileSystem = QStringLiteral("ext4");
    // The ull suffix makes the shift 64 bits wide; 250 << 30 would not fit an int.
    system.totalBytes = 250ull << 30;
    system.freeBytes = 93ull << 30;
    // Starts as a copy, so the device name is the same for both drives; only the fields set below
    // differ.
    VolumeFacts data = system;
    data.mountPoint = QStringLiteral("/media/Daten Archiv");
    data.label = QStringLiteral("Archiv");
    data.fileSystem = QStringLiteral("xfs");
    data.totalBytes = 2000ull << 30;
    // Shifted by 20, not 30: 1500 MiB free of 2000 GiB, a nearly full drive.
    data.freeBytes = 1500ull << 20;
    return {system, data};
}

// Renders the whole widget for a single pixel, so code that needs many pixels should grab once and
// keep the image, as the tests below do.
QColor pixelAt(QWidget& widget, QPoint point) {
    return widget.grab().toImage().pixelColor(point);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row.
class ViewsTest : public QObject {
    Q_OBJECT
private slots:
    void usedShareOfThePie_data() {
        QTest::addColumn<qulonglong>("total");
        QTest::addColumn<qulonglong>("free");
        QTest::addColumn<double>("degrees");
        // A total of 0 must not reach a division.
        QTest::newRow("no size") << 0ull << 0ull << 0.0;
        QTest::newRow("empty disk: nothing used") << 1000ull << 1000ull << 0.0;
        QTest::newRow("full disk") << 1000ull << 0ull << 360.0;
        QTest::newRow("a quarter free") << 1000ull << 250ull << 270.0;
        // 339 of 1000 free is 33.9 percent, cut to 33. That leaves 67 percent used, and 67 * 3.6 =
        // 241.2 degrees; the exact share would give 237.96.
        QTest::newRow("free percent rounds down") << 1000ull << 339ull << 241.2;
        // More free than total counts as nothing used; an unsigned subtraction would wrap round to
        // a huge share instead.
        QTest::newRow("free above total") << 1000ull << 5000ull << 0.0;
        // Half of 2^62 bytes is free. Multiplying 2^61 by 100 overflows 64 bits, so the percentage
        // can't be worked out that way for such sizes.
        QTest::newRow("huge disk") << (1ull << 62) << (1ull << 61) << 180.0;
    }
    void usedShareOfThePie() {
        QFETCH(qulonglong, total);
        QFETCH(qulonglong, free);
        QFETCH(double, degrees);
        // QCOMPARE compares doubles with a small tolerance, so 241.2 needs no exact binary form.
        QCOMPARE(CStaticContainerInfo::usedDegrees(total, free), degrees);
    }

    void infoTileIsFilledFromADisk_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "English";
        QTest::newRow("German") << "German";
    }
    void infoTileIsFilledFromADisk() {
        QFETCH(QString, language);
        LanguageScope scope(language);
        QVERIFY(scope.ok(language));
        CStaticContainerInfo tile;
        tile.resize(tile.sizeHint());
        // The root file system of this machine stands in for the disk's volume.
        FakeDisk disk("/", CIPHER_AES256, true);
        tile.showDisk(disk);
        QVERIFY(tile.isShown());
        QCOMPARE(tile.facts().name, QStringLiteral("E:"));
        // The size and file system depend on the machine, so the test asks only that they were
        // filled in.
        QVERIFY(tile.facts().totalBytes > 0);
        QVERIFY(!tile.facts().fileSystem.isEmpty());
        // The cast gives both sides one type, which QCOMPARE needs.
        QCOMPARE(tile.facts().cipherId, std::uint32_t(CIPHER_AES256));
        QVERIFY(tile.facts().readOnly);
        QVERIFY(!vx::testing::saveScreenshot(&tile, QStringLiteral("info-tile-") + language).isEmpty());

        // A fixed picture to look at: a quarter of the disk free.
        CStaticContainerInfo fixed;
        fixed.resize(fixed.sizeHint());
        // 128 of 512 MiB free is 25 percent, which makes a used sector of 270 degrees.
        fixed.showFacts({QStringLiteral("E:"),
                         512ull << 20,
                         128ull << 20,
                         {},
                         QStringLiteral("ext4"),
                         CIPHER_TWOFISH256,
                         false});
        QVERIFY(!vx::testing::saveScreenshot(&fixed, QStringLiteral("info-tile-quarter-free-") + language)
                     .isEmpty());
        // Three quarters used: blue left of the centre, magenta (free) on the right.
        QImage image = fixed.grab().toImage();
        // One pixel of the exact colour on the right side is enough. Blended pixels at the edges
        // of the pie don't match, and the middle column counts for neither side.
        bool sawBlue = false;
        bool sawMagenta = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                QColor c = image.pixelColor(x, y);
                sawBlue |= c == QColor(0, 0, 255) && x < image.width() / 2;
                sawMagenta |= c == QColor(255, 0, 255) && x > image.width() / 2;
            }
        }
        QVERIFY(sawBlue);
        QVERIFY(sawMagenta);
    }

    void aDiskWithoutAVolumeShowsNotFormattedAndNoPie() {
        CStaticContainerInfo tile;
        tile.resize(240, 380);
        FakeDisk disk("", CIPHER_AES256, false);
        tile.showDisk(disk);
        // Without a mount point nothing may be looked up: the total stays 0 and the file system
        // name empty.
        QCOMPARE(tile.facts().totalBytes, 0u);
        QVERIFY(tile.facts().fileSystem.isEmpty()); // painted as "not formatted"
        QImage image = tile.grab().toImage();
        // Magenta is the colour of the free share, so finding it would mean that a pie was drawn.
        // Every second pixel in both directions is enough for an area of that kind and saves three
        // quarters of the comparisons.
        for (int y = 0; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                QVERIFY(image.pixelColor(x, y) != QColor(255, 0, 255));
            }
        }
        vx::testing::saveScreenshot(&tile, QStringLiteral("info-tile-not-formatted"));
        tile.clear();
        QVERIFY(!tile.isShown());
    }

    void holderViewLaysItsChildOutBelowTheTitle() {
        CWindowHolderView view(QStringLiteral("Disks"), 30);
        QSignalSpy laidOut(&view, &CWindowHolderView::childLaidOut);
        // Made without a parent; hold() makes the view its parent, as checked below, and the view
        // then deletes it.
        auto* list = new CBitmapListCtrl;
        list->setHeaderLabels({QStringLiteral("Disk"), QStringLiteral("Container")});
        view.hold(list);
        view.resize(400, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(list->parentWidget(), &view);
        // The title takes 30 of the 200 pixels, which leaves 170 for the child.
        QCOMPARE(list->geometry(), QRect(0, 30, 400, 170));
        // A lower bound, because the window system may cause further layouts while the window
        // appears.
        QVERIFY(laidOut.size() >= 2);
        view.resize(500, 260);
        // Checked without waiting: a visible widget gets its resize event inside resize(). 260 -
        // 30 = 230.
        QCOMPARE(list->geometry(), QRect(0, 30, 500, 230));
        // The title bar starts in the light blue of the gradient.
        QCOMPARE(pixelAt(view, QPoint(2, 2)), QColor(200, 200, 255));
        vx::testing::saveScreenshot(&view, QStringLiteral("window-holder"));
        // No resize follows, so the setter itself has to lay the child out again.
        view.setTitleBarHeight(0);
        QCOMPARE(list->geometry(), QRect(0, 0, 500, 260));
    }

    void listShowsItsOwnPictureBelowTheHeader() {
        CBitmapListCtrl list;
        QVERIFY(!list.background().isNull()); // the picture is built in
        list.setHeaderLabels({QStringLiteral("Disk"), QStringLiteral("Size")});
        list.resize(300, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QImage shown = list.grab().toImage();
        QImage picture = list.background().toImage();
        vx::testing::saveScreenshot(&list, QStringLiteral("bitmap-list"));
        // Empty space of the viewport repeats the picture from the viewport's corner.
        const QPoint origin = list.viewport()->mapTo(&list, QPoint(0, 0));
        for (QPoint p : {QPoint(5, 120), QPoint(100, 100), QPoint(250, 140)}) {
            // The modulo finds the pixel within one copy of the picture: if it were 64 wide, x =
            // 250 would fall in column 58 of the fourth copy.
            QCOMPARE(shown.pixelColor(origin + p),
                     picture.pixelColor(p.x() % picture.width(), p.y() % picture.height()));
        }
        // A file that can't be loaded gives false and leaves the current picture in place.
        QVERIFY(!list.setBackground(QStringLiteral("/nonexistent.png")));
        QVERIFY(!list.background().isNull());
    }

    void bannerTilesItsPictureAlongTheBottom() {
        CStaticHorizontalTile tile;
        tile.resize(100, 40);
        QImage image = tile.grab().toImage();
        QImage bitmap(QString::fromLatin1(CStaticHorizontalTile::kDefaultBitmap));
        QVERIFY(!bitmap.isNull());
        // The picture sits at the bottom, above the 2 pixels of the bump edge.
        const int top = 40 - bitmap.height() - 2;
        // The second copy starts where the first ends; the last is cut at the edge.
        QCOMPARE(image.pixelColor(bitmap.width() + 3, top + 12), bitmap.pixelColor(3, 12));
        QCOMPARE(image.pixelColor(99, top + 12), bitmap.pixelColor(99 % bitmap.width(), 12));
        // The space above the picture keeps the button colour.
        QCOMPARE(image.pixelColor(50, 2), tile.palette().color(QPalette::Button));
        tile.setBumpEdge(false);
        QCOMPARE(tile.sizeHint().height(), bitmap.height());
    }

    void driveDialogListsAndChooses_data() {
        QTest::addColumn<QString>("language");
        // The button text shows that the loaded language reached the dialog.
        QTest::addColumn<QString>("refreshText");
        QTest::newRow("English") << "English"
                                 << "Refresh";
        QTest::newRow("German") << "German"
                                << "Aktualisieren";
    }
    void driveDialogListsAndChooses() {
        QFETCH(QString, language);
        QFETCH(QString, refreshText);
        LanguageScope scope(language);
        QVERIFY(scope.ok(language));
        CSelectDriveDlg dialog;
        // Set before show(), so that the table holds the two made-up drives and not those of the
        // machine.
        dialog.setDriveSource(twoDrives);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* list = dialog.findChild<QTableWidget*>(QStringLiteral("driveList"));
        QCOMPARE(list->rowCount(), 2);
        QCOMPARE(list->item(1, 0)->text(), QStringLiteral("/media/Daten Archiv"));
        // Column 2 shows the total size, and the rows keep the order of the source.
        QCOMPARE(list->item(0, 2)->text(), sizeTextShown(250ll << 30));
        QCOMPARE(dialog.findChild<QPushButton*>(QStringLiteral("refreshButton"))->text(), refreshText);
        QVERIFY(!vx::testing::saveScreenshot(&dialog, QStringLiteral("select-drive-") + language).isEmpty());

        // OK without a choice asks for one and stays.
        clearMessageLog();
        // Prepared beforehand because the message box opens inside accept().
        setNextAnswer(mb::kIdOk);
        dialog.accept();
        QVERIFY(dialog.isVisible());
        auto shown = shownMessages();
        QCOMPARE(shown.size(), size_t(1));
        QCOMPARE(shown[0].text, vx::tr("Please select disk"));
        QCOMPARE(shown[0].caption, vx::tr("Error"));
        // The mask leaves out the button bits, so only the icon is compared.
        QCOMPARE(shown[0].flags & mb::kIconMask, mb::kIconWarning);

        list->selectRow(1);
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.selectedDrive());
        QCOMPARE(dialog.selectedDrive()->label, QStringLiteral("Archiv"));
    }

    void driveDialogGrowsFromItsFirstSizeAndKeepsColumnShares() {
        CSelectDriveDlg dialog;
        dialog.setDriveSource(twoDrives);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QSize first = dialog.size();
        QCOMPARE(dialog.minimumSize(), first);
        dialog.resize(first.width() + 300, first.height() + 100);
        // Lets the layout and the columns follow the new size before they are measured.
        QTest::qWait(50);
        auto* list = dialog.findChild<QTableWidget*>(QStringLiteral("driveList"));
        const int width = list->viewport()->width();
        // Percent of the viewport width for the first four columns. They add up to 84, and the
        // last column takes the rest.
        const int shares[] = {34, 18, 16, 16};
        for (int column = 0; column < 4; ++column) {
            QCOMPARE(list->columnWidth(column), width * shares[column] / 100);
        }
        // Each of the four divisions drops less than a pixel, and the last column gains what they
        // lose. At a width of 501 they give 170, 90, 80 and 80, which leaves 81 where 16 percent
        // would be 80.
        QVERIFY(std::abs(list->columnWidth(4) - width * 16 / 100) <= 4);
        // Refresh and OK/Cancel stay in their corners.
        auto* refresh = dialog.findChild<QPushButton*>(QStringLiteral("refreshButton"));
        auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"));
        QVERIFY(refresh->geometry().left() < 20);
        QVERIFY(cancel->geometry().right() > dialog.width() - 40);
        QVERIFY(refresh->geometry().bottom() > dialog.height() - 40);
    }

    void removableFilterOnThisMachine() {
        // No removable drive here: the list is empty, and OK asks for a choice.
        CSelectDriveDlg removable;
        removable.setDriveType(DriveType::Removable);
        removable.setTitle(QStringLiteral("Flash drives"));
        removable.show();
        QVERIFY(QTest::qWaitForWindowExposed(&removable));
        // Compared with a fresh listing and not with 0, so the test also holds on a machine with a
        // flash drive plugged in.
        auto real = vx::platform::listDrives(DriveType::Removable);
        QCOMPARE(removable.findChild<QTableWidget*>(QStringLiteral("driveList"))->rowCount(),
                 int(real.size()));
        // The fixed list of this machine holds its root file system.
        CSelectDriveDlg fixed;
        // With neither type nor source set, the dialog lists the fixed drives of the machine.
        fixed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixed));
        const auto& drives = fixed.drives();
        QVERIFY(std::any_of(drives.begin(), drives.end(),
                            [](const VolumeFacts& d) { return d.mountPoint == "/"; }));
        vx::testing::saveScreenshot(&fixed, QStringLiteral("select-drive-this-machine"));
    }
};

QTEST_MAIN(ViewsTest)

#include "ViewsTest.moc"
