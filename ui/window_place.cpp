#include "ui/window_place.h"

#include <algorithm>

namespace ui {

QPoint placeInArea(const QRect& area, const QSize& frame) {
  const int x = area.left() + (area.width() - frame.width()) / 2;
  const int y = area.top() + (area.height() - frame.height()) / 2;
  return {std::max(x, area.left()), std::max(y, area.top())};
}

}  // namespace ui
