#pragma once
class Form1;

namespace ui {
// Places, sizes and styles every control of the window, and adds the static
// captions, lines, boxes and the logo.
void applyWindowLayout(Form1& form);
}  // namespace ui
