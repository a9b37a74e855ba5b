/*
 * Centres a window's frame in a screen's free area and shrinks a fixed-size window that does not
 * fit there, working in client-area sizes with the decorations taken off first.
 */
#include "ui/window_place.h"

#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace ui {

QPoint placeInArea(const QRect& area, const QSize& frame) {
  const int x = area.left() + (area.width() - frame.width()) / 2;
  const int y = area.top() + (area.height() - frame.height()) / 2;
  return {std::max(x, area.left()), std::max(y, area.top())};
}

QSize sizeInArea(const QRect& area, const QSize& full, const QSize& decoration) {
  return full.boundedTo(area.size() - decoration);
}

void fitWindowToArea(QWidget& window, const QRect& area) {
  // The full size is the fixed size the layout gave, kept for a later call.
  static const char kFullSize[] = "zqFullSize";
  QSize full = window.property(kFullSize).toSize();
  if (!full.isValid()) {
    full = window.maximumSize();
    window.setProperty(kFullSize, full);
  }
  const QSize decoration = window.frameGeometry().size() - window.geometry().size();
  const QSize size = sizeInArea(area, full, decoration);
  if (size == full) {
    window.setFixedSize(full);
    return;
  }
  // A fixed size has equal limits, so the minimum is lowered before resize(), which clamps to it;
  // with 180 by 400 available it becomes 180 by 150.
  window.setMinimumSize(QSize(200, 150).boundedTo(size));
  window.setMaximumSize(full);
  window.resize(size);
}

}  // namespace ui
