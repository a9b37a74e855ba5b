#pragma once
// The keyboard's place: a ring around the control that has the focus, drawn above
// everything in two tones (dark outside, light inside), so that it shows on the teal
// panel, on white and on a red or green button alike. Styles mark the focus with a
// one-pixel outline, which these colours hide.
//
// It shows when the focus came by the keyboard (Tab, a group's arrow keys, a shortcut)
// and hides when a click moved the focus, as desktops show a keyboard focus.
class QWidget;

namespace ui {

// Once, after the window's controls are placed on `panel`.
void addFocusRing(QWidget* panel);

}  // namespace ui
