#include "ui/panel_background.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <optional>

#include "ui/layout_table.h"

namespace ui {
namespace {

constexpr int kBorderWidth = 2;
constexpr int kLinePenWidth = 2;

QRect shapeRect() { return pixelRect(kShapeLeft, kShapeTop, kShapeWidth, kShapeHeight); }

// Where a line's pen may reach.
QRect lineReach(const LayoutLine& line) {
  return QRect(QPoint(pixels(line.x1), pixels(line.y1)), QPoint(pixels(line.x2), pixels(line.y2)))
      .normalized()
      .adjusted(-kLinePenWidth, -kLinePenWidth, kLinePenWidth, kLinePenWidth);
}

void coverParent(QWidget* w) {
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  w->setFocusPolicy(Qt::NoFocus);
  w->setGeometry(0, 0, pixels(kClientWidthTwips), pixels(kClientHeightTwips));
}

}  // namespace

QColor shapeColour() { return QColor(0, 128, 128); }

bool liesOnPlainShape(const QRect& area) {
  if (!shapeRect()
           .adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth)
           .contains(area))
    return false;
  for (const LayoutLine& line : layoutLines())
    if (lineReach(line).intersects(area)) return false;
  return true;
}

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
  const QRect shape = shapeRect();
  QPainter p(this);
  if (!shape.contains(exposed)) p.fillRect(exposed, Qt::black);  // the window's own back colour
  p.fillRect(shape & exposed, shapeColour());
  // A border 2 pixels wide, inside the shape's bounds.
  if (shape.adjusted(kBorderWidth, kBorderWidth, -kBorderWidth, -kBorderWidth).contains(exposed))
    return;
  QPen pen(highlightTextColour(), kBorderWidth);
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
    if (!lineReach(line).intersects(exposed)) continue;
    if (!p) p.emplace(this);
    QPen pen(line.colour.isValid() ? line.colour : highlightTextColour(), kLinePenWidth);
    pen.setCapStyle(Qt::FlatCap);
    p->setPen(pen);
    p->drawLine(pixels(line.x1), pixels(line.y1), pixels(line.x2), pixels(line.y2));
  }
}

}  // namespace ui
