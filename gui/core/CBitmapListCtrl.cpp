/*
 * Implements a list whose rows and empty space show a tiled picture. Both setBackground overloads
 * end in the viewport's palette, where the picture becomes the Base brush.
 */
#include "gui/core/CBitmapListCtrl.h"

#include "gui/core/ViewPainting.h"

#include <QHeaderView>

namespace vx::gui {

CBitmapListCtrl::CBitmapListCtrl(QWidget* parent) : QTreeWidget(parent) {
    initViewResources();
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAlternatingRowColors(false); // the picture shows through every row
    viewport()->setAutoFillBackground(true);
    // Uses the path overload; if the picture cannot be read, the list keeps its normal background.
    setBackground(QString::fromLatin1(kDefaultBackground));
    // A column that changes width moves what is painted over the picture.
    connect(header(), &QHeaderView::sectionResized, viewport(), qOverload<>(&QWidget::update));
}

bool CBitmapListCtrl::setBackground(const QString& path) {
    QPixmap pixmap(path);
    if (pixmap.isNull()) {
        return false;
    }
    setBackground(pixmap);
    return true;
}

void CBitmapListCtrl::setBackground(const QPixmap& pixmap) {
    m_background = pixmap;
    // Works on a copy of the present palette, so the other colours and roles stay as they are.
    QPalette colours = viewport()->palette();
    colours.setBrush(QPalette::Base, QBrush(pixmap));
    viewport()->setPalette(colours);
    viewport()->update();
}

} // namespace vx::gui
