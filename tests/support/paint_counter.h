#pragma once
// Counts the paint events a widget gets, and keeps the last one's rectangle.
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QWidget>

class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int count = 0;
  QRect lastRect;
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    ++count;
    lastRect = static_cast<QPaintEvent*>(event)->rect();
    return false;
  }
};
