/*
 * Draws the program's icon from vector shapes and keeps one shared copy. Each size is painted
 * separately, not scaled from one bitmap, so edges stay sharp.
 */
#include "printconv/ui/program_icon.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace printconv::ui {

namespace {

// A sheet of paper with a folded corner and a red band, at one size.
QPixmap sheet(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a 16-unit grid. At size 32, u is 2, so the band starts at (8, 18) and
    // measures 16 by 6 pixels.
    const qreal u = size / 16.0;
    QPolygonF page(
        {{3 * u, 1 * u}, {10 * u, 1 * u}, {13 * u, 4 * u}, {13 * u, 15 * u}, {3 * u, 15 * u}});
    p.setPen(QPen(QColor(60, 60, 60), qMax(1.0, u / 2)));
    p.setBrush(Qt::white);
    p.drawPolygon(page);
    p.drawLine(QPointF(10 * u, 1 * u), QPointF(10 * u, 4 * u));
    p.drawLine(QPointF(10 * u, 4 * u), QPointF(13 * u, 4 * u));
    p.fillRect(QRectF(4 * u, 9 * u, 8 * u, 3 * u), QColor(190, 30, 45));
    return pixmap;
}

}  // namespace

const QIcon& program_icon() {
    // Built on the first call, which needs a running QApplication because it makes pixmaps.
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 22, 32, 48})
            i.addPixmap(sheet(size));
        return i;
    }();
    return icon;
}

}  // namespace printconv::ui
