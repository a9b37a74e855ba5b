#pragma once
// Where the window first stands on its screen.
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace ui {

// The top left corner for a window frame of size `frame` in `area`, a screen's free
// area: centred in it, but never above or left of it, so that a window larger than the
// screen (a small screen, a large scale factor) still shows its menu bar and left edge.
QPoint placeInArea(const QRect& area, const QSize& frame);

// The size of a window of full size `full` with decorations of `decoration` (the frame
// less the window) in `area`: the full size where it fits, else as much as fits.
QSize sizeInArea(const QRect& area, const QSize& full, const QSize& decoration);

// Gives a shown window of fixed size the size sizeInArea() finds for its screen's free
// area `area`: where it does not fit it can be made smaller (its client area scrolls)
// and at most its full size; where it fits it keeps its fixed size.
void fitWindowToArea(QWidget& window, const QRect& area);

}  // namespace ui
