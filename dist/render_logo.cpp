// zq-render-logo: draws the window's logo for each model and screen density during the
// build, so that the panel shows a picture at start instead of loading a font face to
// draw it.
// Usage: zq-render-logo FOLDER SCALES MODEL...
// writes FOLDER/MODEL@<scale>x.argb for each model's name ("ZQ-5100") and each scale
// of the comma-separated SCALES ("1,2"): the picture's premultiplied 32-bit pixels,
// row by row, as ui::logoPicture reads them.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

#include "ui/logo_size.h"

namespace {

// The model's name ("ZQ-5100") in dark blue italic capitals over a red sweep, on a
// clear ground (the grey box behind it shows through).
void drawLogo(QPainter& p, const QString& model) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  QPainterPath sweep;
  sweep.moveTo(6, 36);
  sweep.cubicTo(60, 28, 120, 44, 176, 31);
  sweep.lineTo(176, 35);
  sweep.cubicTo(120, 48, 60, 33, 6, 39);
  sweep.closeSubpath();
  p.fillPath(sweep, QColor(220, 0, 0));

  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                    QStringLiteral("Arial"), QStringLiteral("Sans Serif")});
  font.setPixelSize(28);
  font.setBold(true);
  font.setItalic(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  p.setFont(font);
  const QRect textBox(0, 0, ui::kLogoWidth, 32);
  p.setPen(QColor(255, 255, 255));
  p.drawText(textBox.translated(1, 1), Qt::AlignCenter, model);
  QLinearGradient blue(0, 4, 0, 30);
  blue.setColorAt(0, QColor(40, 70, 200));
  blue.setColorAt(1, QColor(0, 0, 110));
  p.setPen(QPen(QBrush(blue), 1));
  p.drawText(textBox, Qt::AlignCenter, model);
}

bool writeLogo(const QString& folder, const QString& model, qreal scale) {
  const QSize size = ui::logoPixels(scale);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    drawLogo(p, model);
  }
  QFile file(folder + QLatin1Char('/') + ui::logoFileName(model, scale));
  if (!file.open(QIODevice::WriteOnly)) return false;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const char*>(image.constScanLine(y));
    if (file.write(row, size.width() * 4) != size.width() * 4) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs during the build, where there may be no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = QGuiApplication::arguments();
  if (args.size() < 4) {
    std::fprintf(stderr, "usage: zq-render-logo FOLDER SCALES MODEL...\n");
    return 2;
  }
  // Without the face itself Qt would slant the upright one: a logo unlike the one the
  // panel has always shown.
  if (!QFontDatabase::styles(QStringLiteral("DejaVu Sans"))
           .contains(QStringLiteral("Bold Oblique"))) {
    std::fprintf(stderr,
                 "zq-render-logo: the logo's font DejaVu Sans Bold Oblique is not installed "
                 "(Debian: fonts-dejavu-extra)\n");
    return 1;
  }
  const QString& folder = args[1];
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "zq-render-logo: cannot make %s\n", qPrintable(folder));
    return 1;
  }
  for (const QString& scaleText : args[2].split(QLatin1Char(','))) {
    bool ok = false;
    const qreal scale = scaleText.toDouble(&ok);
    if (!ok || scale <= 0) {
      std::fprintf(stderr, "zq-render-logo: no scale \"%s\"\n", qPrintable(scaleText));
      return 2;
    }
    for (int i = 3; i < args.size(); ++i) {
      if (!writeLogo(folder, args[i], scale)) {
        std::fprintf(stderr, "zq-render-logo: cannot write the logo %s in %s\n",
                     qPrintable(ui::logoFileName(args[i], scale)), qPrintable(folder));
        return 1;
      }
    }
  }
  return 0;
}
