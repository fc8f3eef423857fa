/*
 * Paints the wizard's side picture in memory once, then serves that one image to each page's
 * widget and, cropped and shrunk, to the window icon.
 */
#include "installer/wizard/side_picture.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>

namespace installer {
namespace {

// Dialog units of the pages (MS Sans Serif 8: 1.5 px across, 1.625 px down).
constexpr int PICTURE_WIDTH = 156;
// The area's 104 x 160 units give 104 * 1.5 = 156 and 160 * 1.625 = 260 pixels.
constexpr int PICTURE_HEIGHT = 260;

QImage draw_side_picture() {
    QImage image(PICTURE_WIDTH, PICTURE_HEIGHT, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, PICTURE_HEIGHT);
    sky.setColorAt(0.0, QColor(0x1F, 0x3C, 0x78));
    sky.setColorAt(1.0, QColor(0x6C, 0x9A, 0xD2));
    painter.fillRect(image.rect(), sky);
    // A sheet of paper leaving the printer.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2B, 0x2B, 0x2B));
    painter.drawRoundedRect(QRectF(28, 150, 100, 44), 6, 6);
    painter.setBrush(Qt::white);
    // Drawn after the printer body so that it covers the body's top: the sheet ends at y = 166,
    // the body starts at 150.
    painter.drawRect(QRectF(46, 96, 64, 70));
    painter.setPen(QPen(QColor(0x9A, 0xA8, 0xBC), 2));
    // Six lines, at y = 108 to 158, all within the sheet.
    for (int y = 108; y < 160; y += 10)
        painter.drawLine(54, y, 102, y);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(18);
    painter.setFont(font);
    painter.drawText(QRect(0, 24, PICTURE_WIDTH, 24), Qt::AlignCenter, "KORVAL");
    font.setPixelSize(14);
    // The painter keeps its own copy of the font, so the new size must be set again.
    painter.setFont(font);
    painter.drawText(QRect(0, 48, PICTURE_WIDTH, 20), Qt::AlignCenter, "Brevilo");
    return image;
}

}  // namespace

const QImage& side_picture() {
    // Drawn at the first call, which needs the Qt application to exist because the picture
    // contains text.
    static const QImage picture = draw_side_picture();
    return picture;
}

QImage installer_icon() {
    // The crop spans y = 90 to 194, just the sheet and the printer; being taller than wide, it
    // ends up 32 high and slightly narrower.
    return side_picture()
        .copy(QRect(28, 90, 100, 104))
        .scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

SidePicture::SidePicture(QWidget* parent) : QWidget(parent) {
    setFixedSize(PICTURE_WIDTH, PICTURE_HEIGHT);
    setObjectName("sidePicture");
}

void SidePicture::paintEvent(QPaintEvent* event) {
    if (!event->rect().intersects(rect())) return;
    QPainter painter(this);
    painter.drawImage(rect(), side_picture());
}

}  // namespace installer
