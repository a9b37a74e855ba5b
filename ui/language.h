#pragma once
// The interface language: which one the window shows, and the switch between Chinese
// and English over the window's captions and its status line.
class QAction;
class QLabel;
class QWidget;

namespace ui {

// The interface is Chinese exactly while the open command reads "打开文件" (the marker
// of an underlined letter is not part of a caption).
bool isChinese(const QAction* openFile);

// Sets every caption found among `window`'s children in the language chosen, keeps the
// meaning of the status line, switches Qt's own texts and renames the controls for
// screen readers.
void switchLanguage(QWidget* window, QLabel* statusDisplay, bool toChinese);

}  // namespace ui
