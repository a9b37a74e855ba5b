#include "ui/panel_background.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <optional>

#include "ui/layout_table.h"

namespace ui {
namespace {

void coverParent(QWidget* w) {
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  w->setFocusPolicy(Qt::NoFocus);
  w->setGeometry(0, 0, pixels(kClientWidthTwips), pixels(kClientHeightTwips));
}

}  // namespace

QColor menuTextColour() { return QApplication::palette().color(QPalette::Active, QPalette::Text); }
QColor highlightTextColour() {
  return QApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
}

PanelShape::PanelShape(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Shape1"));
  coverParent(this);
}

void PanelShape::paintEvent(QPaintEvent* event) {
  // A repaint of a slider or a label reaches this widget for the little of it that lies
  // under them: only that part is filled, and the border only where it crosses it.
  const QRect exposed = event->rect();
  const QRect shape = pixelRect(kShapeLeft, kShapeTop, kShapeWidth, kShapeHeight);
  QPainter p(this);
  if (!shape.contains(exposed)) p.fillRect(exposed, Qt::black);  // the window's own back colour
  p.fillRect(shape & exposed, QColor(0, 128, 128));
  // A border 2 pixels wide, inside the shape's bounds.
  if (shape.adjusted(2, 2, -2, -2).contains(exposed)) return;
  QPen pen(highlightTextColour(), 2);
  pen.setJoinStyle(Qt::MiterJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(shape).adjusted(1, 1, -1, -1));
}

PanelLines::PanelLines(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Lines"));
  coverParent(this);
}

void PanelLines::paintEvent(QPaintEvent* event) {
  // A repaint of a slider or a label reaches this widget too, for the little of it
  // that lies under them: only the lines that cross that part are drawn, and with none
  // there nothing is begun.
  const QRect exposed = event->rect();
  std::optional<QPainter> p;
  for (const LayoutLine& line : layoutLines()) {
    const QRect reach =
        QRect(QPoint(pixels(line.x1), pixels(line.y1)), QPoint(pixels(line.x2), pixels(line.y2)))
            .normalized()
            .adjusted(-2, -2, 2, 2);  // the pen's width about the line
    if (!reach.intersects(exposed)) continue;
    if (!p) p.emplace(this);
    QPen pen(line.colour.isValid() ? line.colour : highlightTextColour(), 2);
    pen.setCapStyle(Qt::FlatCap);
    p->setPen(pen);
    p->drawLine(pixels(line.x1), pixels(line.y1), pixels(line.x2), pixels(line.y2));
  }
}

}  // namespace ui
