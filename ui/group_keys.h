#pragma once
// The keyboard in the button groups (music input, vocal mode, key shift, feedback
// suppression, effect mode): each group is one Tab stop, as a radio group or a tool bar
// is on the desktop, and the arrow keys move between its buttons in the order they
// stand on screen (Left and Up back, Right and Down on). Moving does not press a
// button: Space does. The group's Tab stop is the button the keyboard was last on.
class QWidget;

namespace ui {

// Once, after the window's controls are placed and their focus order is set.
void makeButtonGroupsOneTabStop(QWidget* window);

}  // namespace ui
