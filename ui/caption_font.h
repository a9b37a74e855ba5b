#pragma once
#include <QFont>

namespace ui {
// The size of the window's own font, which the menu bar and the display labels without
// a size of their own show.
constexpr double kWindowFontPoints = 9;

// The captions' font: 宋体 where the desktop has it, else an installed CJK font, so
// that every Chinese caption renders.
QFont captionFont(double points, bool bold);
}  // namespace ui
