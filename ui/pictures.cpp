// The panel's pictures: the centre key's and the icon drawn here at run time, the logo
// drawn by the build.
#include "ui/pictures.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QResource>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "ui/logo_size.h"

namespace ui {
namespace {

// A natural sign 20 pixels high, centred in a w x h picture: the left stem runs from
// the top down to the lower bar, the right stem from the upper bar to the bottom, and
// two thick bars rise from the left stem to the right one.
void drawNatural(QPainter& p, int w, int h) {
  const qreal left = w / 2 - 5;   // left edge of the left stem
  const qreal right = w / 2 + 3;  // left edge of the right stem
  const qreal top = (h - 20) / 2;
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawRect(QRectF(left, top, 1.6, 15));
  p.drawRect(QRectF(right, top + 5, 1.6, 15));
  auto bar = [&](qreal y) {
    // 3 pixels thick, 2.5 pixels higher at the right stem.
    const QPolygonF poly{QPointF(left, y + 2.5), QPointF(right + 1.6, y),
                         QPointF(right + 1.6, y + 3), QPointF(left, y + 5.5)};
    p.drawPolygon(poly);
  };
  bar(top + 4.5);
  bar(top + 10.5);
}

// A clear picture of a size in logical pixels, with as many device pixels as the
// densest screen shows in that size.
QPixmap canvas(int width, int height) {
  const qreal scale = pictureScale();
  QPixmap pm((QSizeF(width, height) * scale).toSize());
  pm.setDevicePixelRatio(scale);
  pm.fill(Qt::transparent);
  return pm;
}

}  // namespace

qreal pictureScale() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  return app ? app->devicePixelRatio() : 1.0;
}

QPixmap pitchPicture(int key) {
  QPixmap pm = canvas(46, 22);
  pm.fill(key == 2 ? QColor(0, 255, 0) : QColor(236, 233, 216));
  QPainter p(&pm);
  drawNatural(p, 46, 22);
  return pm;
}

// Three faders on a teal tile: the panel in small. Drawn on a 32-unit square scaled to
// the side asked for, so that the window icon and the desktop's icons (drawn by the
// build from this same function) are one picture.
void drawWindowIcon(QPainter& p, int side) {
  p.save();
  p.scale(side / 32.0, side / 32.0);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255), 1.5));
  p.setBrush(QColor(0, 128, 128));
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 5, 5);
  const int knobs[] = {19, 9, 14};
  for (int i = 0; i < 3; ++i) {
    const int x = 8 + i * 8;
    p.setPen(QPen(QColor(0, 40, 40), 2));
    p.drawLine(x, 6, x, 26);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(i == 1 ? QColor(255, 0, 0) : QColor(0, 255, 0));
    p.drawRect(QRectF(x - 3.5, knobs[i] - 2.5, 7, 5));
  }
  p.restore();
}

namespace {

// The icon drawn at the size asked, each time it is asked, and kept nowhere: the window
// system is given it at every size once, when the window's icon is set.
class DrawnIconEngine : public QIconEngine {
 public:
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    painter->save();
    painter->translate(rect.topLeft());
    drawWindowIcon(*painter, std::min(rect.width(), rect.height()));
    painter->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  // The sizes a desktop is offered, from a small task bar to a dense screen's title bar.
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (int side : {16, 24, 32, 48, 64, 96, 128, 256}) sizes << QSize(side, side);
    return sizes;
  }
  QIconEngine* clone() const override { return new DrawnIconEngine; }
};

}  // namespace

// Drawn at each size asked rather than scaled from one size.
QIcon windowIcon() { return QIcon(new DrawnIconEngine); }

namespace {

// The densities the build drew the logo at.
constexpr qreal kLogoScales[] = {ZQ_LOGO_SCALES};

// A model's logo as the build drew it at one of those densities; null for a model it
// did not draw.
QImage drawnLogo(const QString& model, qreal scale) {
  const QResource resource(QStringLiteral(":/logo/") + logoFileName(model, scale));
  const QByteArray pixels = resource.uncompressedData();
  const QSize size = logoPixels(scale);
  if (pixels.size() != qsizetype(size.width()) * size.height() * 4) return {};
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  std::memcpy(image.bits(), pixels.constData(), pixels.size());
  return image;
}

}  // namespace

// Drawn by the build: at start the panel loads no font face for it. At a density the
// build did not draw, the next denser picture is scaled down to it.
QPixmap logoPicture(const QString& model) {
  const qreal scale = pictureScale();
  qreal drawn = kLogoScales[std::size(kLogoScales) - 1];
  for (qreal s : kLogoScales) {
    if (s >= scale) {
      drawn = s;
      break;
    }
  }
  QImage image = drawnLogo(model, drawn);
  if (image.isNull()) return canvas(kLogoWidth, kLogoHeight);
  if (image.size() != logoPixels(scale)) {
    image = image.scaled(logoPixels(scale), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  QPixmap pm = QPixmap::fromImage(std::move(image));
  pm.setDevicePixelRatio(scale);
  return pm;
}

}  // namespace ui
