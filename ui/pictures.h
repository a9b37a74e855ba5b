#pragma once
// The pictures the panel draws itself: the two centre-key pictures, the icon, the logo.
#include <QIcon>
#include <QPixmap>

class QPainter;

namespace ui {
// Key 1 "PitchPY": a black natural sign on light beige; key 2 "PitchPG": on green.
QPixmap pitchPicture(int key);
// The icon on a side x side square at the painter's origin.
void drawWindowIcon(QPainter& p, int side);
QIcon windowIcon();
QPixmap logoPicture();
}  // namespace ui
