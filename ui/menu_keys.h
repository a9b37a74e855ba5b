#pragma once
// Keyboard access to the menu bar: in English each command has an underlined letter
// (Alt and the letter choose it); F10 moves the keyboard into the menu bar in both
// languages. The captions themselves stay exactly as they are: the marker that
// underlines a letter is added only to the text the menu bar shows.
#include <QString>

class QAction;
class QMenuBar;

namespace ui {

// The text a menu command shows for a caption: in English with its underlined letter.
QString menuText(const QString& control, const QString& caption, bool chinese);

// A text without the markers of underlined letters ("&&" stands for "&").
QString withoutMarkers(const QString& text);
// A menu command's caption without the marker of its underlined letter.
QString captionOf(const QAction* action);

// F10 enters the menu bar as the Alt key does (Left and Right move between the commands,
// Return chooses one, Escape goes back to the control that had the focus); the current
// command is drawn marked.
void addMenuBarKey(QMenuBar* bar);

}  // namespace ui
