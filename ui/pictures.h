#pragma once
// The panel's own pictures: the two centre-key pictures, the icon, the logo.
#include <QIcon>
#include <QPixmap>

class QPainter;

namespace ui {
// The pictures are drawn in logical pixels at this device pixel ratio: the highest of
// the screens, so that they are sharp on a high-density screen (QT_SCALE_FACTOR=2)
// and only scaled down on an ordinary one.
qreal pictureScale();
// Key 1 "PitchPY": a black natural sign on light beige; key 2 "PitchPG": on green.
QPixmap pitchPicture(int key);
// The icon on a side x side square at the painter's origin.
void drawWindowIcon(QPainter& p, int side);
QIcon windowIcon();
// The logo with the model's name ("ZQ-5100", "ZQ-4"), as the build drew it; a clear
// picture of its size for a model it did not draw.
QPixmap logoPicture(const QString& model = QStringLiteral("ZQ-5100"));
}  // namespace ui
