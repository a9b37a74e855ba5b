#include "ui/pictures.h"

#include <QPainter>

namespace ui {

QPixmap pitchPicture(int key) {
  QPixmap pm(46, 22);
  pm.fill(key == 2 ? QColor(0, 255, 0) : QColor(236, 233, 216));
  QPainter p(&pm);
  p.setPen(QPen(Qt::black, 2));
  // A natural sign: two uprights joined by two slanted bars.
  p.drawLine(19, 3, 19, 15);
  p.drawLine(27, 7, 27, 19);
  p.drawLine(19, 9, 27, 7);
  p.drawLine(19, 15, 27, 13);
  return pm;
}

QIcon windowIcon() {
  QPixmap pm(32, 32);
  pm.fill(QColor(0, 128, 128));
  return QIcon(pm);
}

QPixmap logoPicture() {
  QPixmap pm(182, 42);
  pm.fill(QColor(209, 211, 210));
  return pm;
}

}  // namespace ui
