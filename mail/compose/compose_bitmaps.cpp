/*
 * Paints small fixed-size pictures with QPainter, each on a transparent pixmap from blank(), so
 * that the button or dialog behind shows through. Coordinates are pixels of that pixmap, so a
 * changed size means moving the shapes too.
 */
#include "mail/compose/compose_bitmaps.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QString>

namespace mail::compose {

namespace {

QPixmap blank(int width, int height) {
    QPixmap pixmap(width, height);
    // A new QPixmap holds undefined pixels, so it is cleared before anything is painted.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

}  // namespace

QPixmap start_bitmap() {
    QPixmap pixmap = blank(59, 20);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The envelope.
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(QColor(250, 245, 220));
    // The half-pixel offsets centre the 1-pixel pen on whole pixels and keep the edges sharp; both
    // flap lines meet at x 10.5, the middle of 1.5 to 19.5.
    p.drawRect(QRectF(1.5, 4.5, 18, 12));
    p.drawLine(QPointF(1.5, 4.5), QPointF(10.5, 11.5));
    p.drawLine(QPointF(19.5, 4.5), QPointF(10.5, 11.5));
    // The arrow leaving it.
    p.setPen(QPen(QColor(190, 30, 45), 2));
    p.drawLine(QPointF(14, 16), QPointF(23, 9));
    p.drawLine(QPointF(23, 9), QPointF(19, 9));
    p.drawLine(QPointF(23, 9), QPointF(23, 13));
    // The word.
    QFont font;
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    // The word starts at x 25, right of the arrow's tip at 23, and its 34 pixels reach the
    // picture's edge at 59.
    p.drawText(QRect(25, 0, 34, 20), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Start"));
    return pixmap;
}

QPixmap subject_bitmap() {
    QPixmap pixmap = blank(20, 17);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(30, 60, 140));
    p.drawText(QRect(0, 0, 20, 17), Qt::AlignCenter, QStringLiteral("e"));
    return pixmap;
}

QPixmap paper_clip_bitmap() {
    QPixmap pixmap = blank(20, 17);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    p.setBrush(Qt::NoBrush);
    QPainterPath clip;
    clip.moveTo(12, 4);
    clip.lineTo(12, 12);
    // From (12, 12) the negative sweep runs clockwise through the bottom to (6, 12), where the
    // next line starts.
    clip.arcTo(QRectF(6, 9, 6, 6), 0, -180);
    clip.lineTo(6, 3);
    // Starts at (6, 3) and runs over the top to (15, 3), so the wire continues without a gap.
    clip.arcTo(QRectF(6, 0.5, 9, 5), 180, -180);
    clip.lineTo(15, 13);
    p.drawPath(clip);
    return pixmap;
}

QPixmap format_icon(const QString& label) {
    QPixmap pixmap = blank(20, 20);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 1.5, 13, 17));
    QFont font;
    font.setPixelSize(6);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(190, 30, 45));
    p.drawText(QRect(3, 6, 14, 9), Qt::AlignCenter, label);
    return pixmap;
}

}  // namespace mail::compose
