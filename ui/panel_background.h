#pragma once
// The painted parts of the client area: the window's black with the teal panel shape
// `Shape1` (lowest of all), and the separating lines (above the labels, below the
// controls). Neither takes the mouse or the keyboard focus.
#include <QWidget>

namespace ui {

class PanelShape : public QWidget {
  Q_OBJECT
 public:
  explicit PanelShape(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class PanelLines : public QWidget {
  Q_OBJECT
 public:
  explicit PanelLines(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The shape's fill, and whether a rectangle of the client area lies on it alone: inside
// its border and clear of every line.
QColor shapeColour();
bool liesOnPlainShape(const QRect& area);

// The desktop's colours the window names.
QColor menuTextColour();
QColor highlightTextColour();

}  // namespace ui
