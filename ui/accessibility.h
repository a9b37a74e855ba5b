#pragma once
// The window for keyboard and screen-reader users: accessible names taken from the
// captions a sighted user reads beside each control, display labels as the buddies of
// their sliders and spin buttons, the keyboard focus in reading order, the menu bar's
// keys, and change announcements of the selection colours and spin values.
class QWidget;

namespace ui {

// Once, after the window's controls are placed.
void applyAccessibility(QWidget* window);

// After the captions changed language: every accessible name follows them.
void nameControls(QWidget* window);

}  // namespace ui
