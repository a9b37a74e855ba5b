#pragma once
#include <QFont>

class Form1;

namespace ui {
// Places, sizes and styles every control of the window from the layout table, adds
// the static captions, boxes, lines, the panel shape and the logo, stacks them, and
// fixes the window's size and buttons.
void applyWindowLayout(Form1& form);

// The captions' font: 宋体 where the desktop has it, else an installed CJK font, so
// that every Chinese caption renders.
QFont captionFont(double points, bool bold);
}  // namespace ui
