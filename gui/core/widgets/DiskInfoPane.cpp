/*
 * Shows the facts of one disk as a painted tile. showDisk() copies the row and looks up the sizes
 * of its mounted volume, and paintEvent() draws only from these stored values, so painting never
 * touches the disk. The pie is drawn only if there is a size and enough room; the text then moves
 * up to take its place.
 */
#include "gui/core/widgets/DiskInfoPane.h"

#include "gui/core/CipherNames.h"
#include "gui/core/widgets/Language.h"
#include "support/widgets/Tr.h"

#include <QLinearGradient>
#include <QPainter>
#include <QStorageInfo>

namespace vx::gui {

namespace {

void drawShadowed(QPainter& painter, const QRect& rect, int flags, const QString& text, const QColor& color) {
    painter.setPen(Qt::white);
    painter.drawText(rect.translated(1, 1), flags, text);
    painter.setPen(color);
    painter.drawText(rect, flags, text);
}

} // namespace

DiskInfoPane::DiskInfoPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("infoTile"));
    setMinimumWidth(150);
}

// Sizes and file system are reset first, so a disk whose volume can't be read shows "not
// formatted" and not the values of the disk before it.
void DiskInfoPane::showDisk(const DiskRow& disk) {
    m_name = QString::fromStdString(disk.name);
    m_total = 0;
    m_free = 0;
    m_fileSystem = vx::tr("not formatted");
    if (!disk.mountPoint.empty()) {
        const QStorageInfo storage(QString::fromStdString(disk.mountPoint));
        // For a plain directory QStorageInfo describes the volume that contains it. If nothing is
        // mounted at the disk's folder, the root path might be "/", and the comparison keeps those
        // foreign sizes out.
        if (storage.isValid() && storage.isReady() &&
            storage.rootPath() == QString::fromStdString(disk.mountPoint)) {
            m_total = storage.bytesTotal();
            m_free = storage.bytesFree();
            m_fileSystem = QString::fromUtf8(storage.fileSystemType());
        }
    }
    m_cipher = disk.cipherId;
    m_readOnly = disk.readOnly;
    m_shown = true;
    update();
}

// Only the flag changes; fileSystem() and totalBytes() still give the last disk's values.
void DiskInfoPane::clear() {
    m_shown = false;
    update();
}

void DiskInfoPane::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(200, 200, 255));
    gradient.setColorAt(1, palette().color(QPalette::Base));
    painter.fillRect(rect(), gradient);
    if (!m_shown) {
        return;
    }
    QFont title = font();
    title.setPixelSize(20);
    title.setBold(true);
    painter.setFont(title);
    const int titleHeight = QFontMetrics(title).height() + 6;
    drawShadowed(painter, QRect(0, 4, width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop,
                 vx::tr("Disk") + QLatin1Char(' ') + m_name, Qt::black);

    QFont text = font();
    text.setPixelSize(14);
    painter.setFont(text);
    const int lineHeight = QFontMetrics(text).lineSpacing();
    // Room for the six text lines below, one spare line and the gaps.
    const int textHeight = lineHeight * 7 + 20;
    int top = 4 + titleHeight + 3;
    if (m_total > 0) {
        const int diameter = std::max(0, std::min(width(), height() - top - textHeight) - 5);
        if (diameter > 20) {
            const QRect pie((width() - diameter) / 2, top, diameter, diameter);
            painter.setPen(Qt::white);
            painter.setBrush(QColor(100, 100, 100));
            painter.drawEllipse(pie.translated(5, 5));
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 0, 255));
            // The full circle is the free share; the used sector is painted over it.
            painter.drawEllipse(pie);
            const qint64 used = m_total - m_free;
            // Qt counts angles in sixteenths of a degree. With a quarter free this is 0.75 * 5760
            // = 4320, or 270 degrees; the minus sign below turns the sector clockwise from twelve
            // o'clock.
            const int usedSixteenths = static_cast<int>(used * 360 * 16 / m_total);
            painter.setBrush(QColor(0, 0, 255));
            painter.drawPie(pie, 90 * 16, -usedSixteenths);
            top += diameter + 10;
        }
    }
    const auto& names = cipherShortNames();
    const auto cipher = names.find(m_cipher);
    const QString sizes =
        vx::tr("Total space: %1\nUsed space: %2\nFree space: %3")
            .arg(sizeTextShown(m_total), sizeTextShown(m_total - m_free), sizeTextShown(m_free));
    const QString facts = vx::tr("%1\nFile system: %2\nAccess: %3")
                              .arg(cipher != names.end() ? vx::tr(cipher->second.c_str()) : QString(),
                                   m_fileSystem, m_readOnly ? vx::tr("Read only") : vx::tr("Full"));
    const QColor blue(0, 0, 255);
    drawShadowed(painter, QRect(0, top, width(), lineHeight * 3), Qt::AlignHCenter | Qt::AlignTop, sizes,
                 blue);
    drawShadowed(painter, QRect(0, top + lineHeight * 3 + 10, width(), lineHeight * 3),
                 Qt::AlignHCenter | Qt::AlignTop, facts, blue);
}

} // namespace vx::gui
