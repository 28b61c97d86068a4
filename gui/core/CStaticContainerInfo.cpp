/*
 * Copies the facts of a disk once and paints the tile from that copy, so a repaint never asks the
 * disk or the file system. showDisk() passes the result of factsOf() to showFacts(), which stores
 * it and requests both a new layout and a repaint. textBlocks() builds the wording that
 * minimumSizeHint() measures and paintEvent() draws, so the two agree. Painting runs from top to
 * bottom: title, pie, legend, texts, with the pie sized by what the others leave.
 */
#include "gui/core/CStaticContainerInfo.h"

#include "app/container/CipherNames.h"
#include "app/external/IVirtualDisk.h"
#include "gui/core/Language.h"
#include "gui/core/ViewPainting.h"
#include "platform/desktop/Drives.h"
#include "support/widgets/Tr.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

namespace vx::gui {

CStaticContainerInfo::CStaticContainerInfo(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("containerInfo"));
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel is painted
}

void CStaticContainerInfo::showDisk(vx::engine::IVirtualDisk& disk) {
    showFacts(factsOf(disk));
}

CStaticContainerInfo::Facts CStaticContainerInfo::factsOf(vx::engine::IVirtualDisk& disk) {
    Facts facts;
    facts.name = QString::fromStdString(disk.getName());
    const QString mountPoint = QString::fromStdString(disk.getMountPoint());
    // With no mount point, or a volume that cannot be queried, the sizes stay 0 and the file
    // system empty: the tile then has no pie and reads "not formatted".
    if (auto volume = mountPoint.isEmpty() ? std::nullopt : platform::queryVolume(mountPoint)) {
        facts.totalBytes = volume->totalBytes;
        facts.freeBytes = volume->freeBytes;
        facts.label = volume->label;
        const std::string name = disk.getFileSystem();
        // The name reported by the disk wins; the volume's own is used when that is empty.
        facts.fileSystem = name.empty() ? volume->fileSystem : QString::fromStdString(name);
    }
    facts.cipherId = disk.getAlgorithm();
    facts.readOnly = disk.isReadOnly();
    return facts;
}

void CStaticContainerInfo::showFacts(const Facts& facts) {
    m_facts = facts;
    m_shown = true;
    // The minimum width depends on the texts, so the layout must be told as well as the painter.
    updateGeometry();
    update();
}

void CStaticContainerInfo::clear() {
    // Only the flag changes: facts() still returns the last disk's data.
    m_shown = false;
    updateGeometry();
    update();
}

// The free percent is cut to a whole number, so the used share is rounded up: 255 free of 1000 is
// 25.5, cut to 25, and 75 * 3.6 gives 270 degrees. Free space above the total is capped, an empty
// total gives 0, and long double keeps the multiplication by 100 from overflowing 64 bits.
double CStaticContainerInfo::usedDegrees(std::uint64_t totalBytes, std::uint64_t freeBytes) {
    if (totalBytes == 0) {
        return 0;
    }
    // The free share as a whole percent, as the program always showed it.
    const auto freePercent =
        static_cast<std::uint64_t>(static_cast<long double>(std::min(freeBytes, totalBytes)) * 100 /
                                   static_cast<long double>(totalBytes));
    return static_cast<double>(100 - freePercent) * 3.6;
}

void CStaticContainerInfo::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        // Translated words may need another width.
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

QStringList CStaticContainerInfo::textBlocks() const {
    // Capped first, because the unsigned subtraction would wrap round if more were free than the
    // total.
    const std::uint64_t used = m_facts.totalBytes - std::min(m_facts.freeBytes, m_facts.totalBytes);
    const QString sizes = vx::tr("Total space: %1\nUsed space: %2\nFree space: %3")
                              .arg(sizeTextShown(static_cast<std::int64_t>(m_facts.totalBytes)),
                                   sizeTextShown(static_cast<std::int64_t>(used)),
                                   sizeTextShown(static_cast<std::int64_t>(m_facts.freeBytes)));
    const auto& ciphers = cipherShortNames();
    // An unknown cipher leaves the first line of the details blank; the other lines keep their
    // places.
    auto cipher = ciphers.find(m_facts.cipherId);
    const QString fileSystem = m_facts.fileSystem.isEmpty() ? vx::tr("not formatted") : m_facts.fileSystem;
    const QString details =
        vx::tr("%1\nFile system: %2\nAccess: %3")
            .arg(cipher != ciphers.end() ? QString::fromStdString(cipher->second) : QString(), fileSystem,
                 m_facts.readOnly ? vx::tr("Read only") : vx::tr("Full"));
    return {sizes, details};
}

namespace {

constexpr int kMargin = 4;

// The legend under the pie: a swatch and its word, for the used and the free share.
struct LegendEntry {
    QColor colour;
    QString text;
};

// Must match the steps paintEvent() takes: swatch, space, word, then a gap one swatch wide, after
// the last entry too. With an ascent of 12, a space of 4 and words of 30 and 28 pixels this is 46
// + 44 + 24 = 114.
int legendWidth(const QFontMetrics& metrics, const LegendEntry (&entries)[2]) {
    const int swatch = metrics.ascent();
    int width = 0;
    for (const auto& entry : entries) {
        width += swatch + metrics.horizontalAdvance(QLatin1Char(' ')) + metrics.horizontalAdvance(entry.text);
    }
    return width + 2 * swatch; // a gap between the entries
}

const QColor kUsedColour(0, 0, 255);
const QColor kFreeColour(255, 0, 255);

} // namespace

QSize CStaticContainerInfo::minimumSizeHint() const {
    const QFontMetrics text(viewTextFont());
    const QFontMetrics title(viewTitleFont());
    // A sample title sets the least width, even while no disk is shown.
    int width = title.horizontalAdvance(vx::tr("Disk") + QStringLiteral(" W:"));
    if (m_shown) {
        for (const QString& block : textBlocks()) {
            width =
                std::max(width, text.boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft, block).width());
        }
    }
    const LegendEntry legend[2] = {{kUsedColour, vx::tr("Used")}, {kFreeColour, vx::tr("Free")}};
    width = std::max(width, legendWidth(text, legend));
    // Height 0 lets a layout make the tile as low as it likes; paintEvent() shrinks the pie or
    // leaves it out.
    return {width + 2 * kMargin, 0};
}

void CStaticContainerInfo::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ViewColors colors = viewColors(palette());
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, colors.tint);
    gradient.setColorAt(1, palette().color(QPalette::Base));
    painter.fillRect(rect(), gradient);
    if (!m_shown) {
        return;
    }

    painter.setFont(viewTitleFont());
    const QString title = vx::tr("Disk") + QLatin1Char(' ') + m_facts.name;
    QRect titleRect = painter.fontMetrics().boundingRect(rect().adjusted(0, 4, 0, 0),
                                                         Qt::AlignHCenter | Qt::AlignTop, title);
    drawShadowedText(painter, titleRect, Qt::AlignHCenter | Qt::AlignTop, title, colors.title, colors.shadow);
    // From here on top is the next free line; each part drawn moves it down.
    int top = titleRect.bottom() + 1;

    painter.setFont(viewTextFont());
    const QStringList texts = textBlocks();
    QRect blocks[2];
    int textsHeight = 0;
    for (int i = 0; i < 2; ++i) {
        blocks[i] = painter.fontMetrics().boundingRect(QRect(0, 0, 10000, 10000),
                                                       Qt::AlignLeft | Qt::AlignTop, texts[i]);
        // The 10 is the gap the last loop puts above each block; if the two differ, the pie gets
        // the wrong height.
        textsHeight += 10 + blocks[i].height();
    }

    if (m_facts.totalBytes != 0) {
        // The pie and its legend take what the texts leave, so the texts are never cut off.
        const int legendHeight = painter.fontMetrics().height() + 10;
        // The last 5 pixels are room for the shadow. In a tile of 240 by 420 with top 30, texts
        // 120 and legend 26, the height leaves 241, so the width decides: 240 - 5 = 235.
        int diameter = std::min(width(), height() - top - 3 - textsHeight - legendHeight) - 5;
        // Without room for a disc the legend is dropped too, and the texts follow the title
        // directly.
        if (diameter > 0) {
            QRect disc((width() - diameter) / 2, top + 3, diameter, diameter);
            painter.setPen(colors.shadow);
            painter.setBrush(QColor(100, 100, 100));
            painter.drawEllipse(disc.translated(5, 5));
            painter.setPen(colors.title);
            painter.setBrush(kFreeColour);
            // The whole disc gets the free colour; the used slice is painted over it.
            painter.drawEllipse(disc);
            // The used share in blue, counter-clockwise from 12 o'clock.
            const int usedSixteenths = qRound(usedDegrees(m_facts.totalBytes, m_facts.freeBytes) * 16);
            if (usedSixteenths > 0) {
                painter.setBrush(kUsedColour);
                // Qt counts angles in sixteenths of a degree from 3 o'clock, with positive values
                // counter-clockwise, so 90 * 16 is 12 o'clock. A used share of 270 degrees is a
                // span of 4320.
                painter.drawPie(disc, 90 * 16, usedSixteenths);
            }
            top = disc.bottom() + 1 + 5; // below the shadow

            // The legend: which colour is which.
            const QFontMetrics metrics = painter.fontMetrics();
            const LegendEntry legend[2] = {{kUsedColour, vx::tr("Used")}, {kFreeColour, vx::tr("Free")}};
            const int swatch = metrics.ascent();
            int x = std::max(0, (width() - legendWidth(metrics, legend)) / 2);
            top += 10;
            for (const auto& entry : legend) {
                painter.setPen(colors.title);
                painter.setBrush(entry.colour);
                // The pen's outline adds one pixel to the size given, hence swatch - 1.
                painter.drawRect(x, top + (metrics.height() - swatch) / 2, swatch - 1, swatch - 1);
                x += swatch + metrics.horizontalAdvance(QLatin1Char(' '));
                const QRect word(x, top, metrics.horizontalAdvance(entry.text), metrics.height());
                drawShadowedText(painter, word, Qt::AlignLeft | Qt::AlignVCenter, entry.text, colors.accent,
                                 colors.shadow);
                x += word.width() + swatch;
            }
            top += metrics.height();
        }
    }

    for (int i = 0; i < 2; ++i) {
        top += 10;
        QRect box = blocks[i];
        // Each block is centred as a whole while its lines stay left-aligned. One wider than the
        // tile starts at the left edge, so its beginning stays readable.
        box.moveTo(std::max(0, (width() - box.width()) / 2), top);
        drawShadowedText(painter, box, Qt::AlignLeft | Qt::AlignTop, texts[i], colors.accent, colors.shadow);
        top = box.bottom() + 1;
    }
}

} // namespace vx::gui
