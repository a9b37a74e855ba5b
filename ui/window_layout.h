#pragma once
#include <QHash>
#include <QString>

#include "ui/caption_font.h"

class QLabel;
class QMainWindow;
class QWidget;

namespace ui {
// The window's font, which its controls take when they are made: set before them, it
// reaches each without a font change (a new font's resolution and a menu bar measured
// again) for every control already there.
void applyWindowFont(QMainWindow& window);

// Places, sizes and styles every control on the client area `panel` (found there by
// its object name) from the layout table, adds the static captions (also entered in
// `captions` by name), boxes, lines, the panel shape and the logo's box, stacks them, and
// fixes the window's size and buttons. What keyboard and screen-reader users need
// besides is added apart (ui::applyAccessibility), once the window is shown.
void applyWindowLayout(QMainWindow& window, QWidget* panel, QHash<QString, QLabel*>& captions);

}  // namespace ui
