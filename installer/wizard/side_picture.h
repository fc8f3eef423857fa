#pragma once
// The side picture on the left of every wizard page, and the installer's icon. Both are drawn
// by the installer itself rather than shipped as image files.

#include <QImage>
#include <QWidget>

namespace installer {

// The picture, made once per process.
const QImage& side_picture();
QImage installer_icon();

// The picture area (104 x 160 dialog units): the picture stretched over all of it.
class SidePicture : public QWidget {
  public:
    explicit SidePicture(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace installer
