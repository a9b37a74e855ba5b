// zq-render-icon: draws the panel's window icon as the desktop's icon files, so that
// the icons in a menu or a software centre are the very picture the window shows.
// Usage: zq-render-icon FOLDER NAME
// writes FOLDER/<n>x<n>/apps/NAME.png for each size of the hicolor theme the panel
// ships, and FOLDER/scalable/apps/NAME.svg.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <cstdio>

#include "ui/pictures.h"

namespace {

constexpr int kSizes[] = {32, 48, 128, 256};

bool writePng(const QString& folder, const QString& name, int side) {
  const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(side);
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    ui::drawWindowIcon(p, side);
  }
  return QDir().mkpath(dir) && image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

bool writeSvg(const QString& folder, const QString& name) {
  const QString dir = folder + QStringLiteral("/scalable/apps");
  if (!QDir().mkpath(dir)) return false;
  QSvgGenerator svg;
  svg.setFileName(dir + QLatin1Char('/') + name + QStringLiteral(".svg"));
  svg.setSize(QSize(32, 32));
  svg.setViewBox(QRect(0, 0, 32, 32));
  svg.setTitle(QStringLiteral("zq-panel"));
  svg.setDescription(QStringLiteral("Three faders on a teal tile"));
  QPainter p;
  if (!p.begin(&svg)) return false;
  ui::drawWindowIcon(p, 32);
  return p.end();
}

}  // namespace

int main(int argc, char** argv) {
  // Runs during the build, where there may be no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = QGuiApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: zq-render-icon FOLDER NAME\n");
    return 2;
  }
  const QString& folder = args[1];
  const QString& name = args[2];
  for (int side : kSizes) {
    if (!writePng(folder, name, side)) {
      std::fprintf(stderr, "zq-render-icon: cannot write the %d-pixel icon in %s\n", side,
                   qPrintable(folder));
      return 1;
    }
  }
  if (!writeSvg(folder, name)) {
    std::fprintf(stderr, "zq-render-icon: cannot write the SVG icon in %s\n", qPrintable(folder));
    return 1;
  }
  return 0;
}
