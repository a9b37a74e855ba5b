#pragma once
// Where the window first stands on its screen.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace ui {

// The top left corner for a window frame of size `frame` in `area`, a screen's free
// area: centred in it, but never above or left of it, so that a window larger than the
// screen (a small screen, a large scale factor) still shows its menu bar and left edge.
QPoint placeInArea(const QRect& area, const QSize& frame);

}  // namespace ui
