/*
 * Steps an integer value by arrow buttons, keys or wheel. All of these go through one step
 * function, which limits the result to the range and hands it to the setter, the one place that
 * stores the value and signals it.
 */
#include "widgets/spin_button.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QWheelEvent>

namespace platform {

SpinButton::SpinButton(QWidget* parent) : QWidget(parent) {
  up_ = new QToolButton(this);
  down_ = new QToolButton(this);
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setAutoRepeatDelay(100);
    b->setAutoRepeatInterval(100);
    b->setFocusPolicy(Qt::NoFocus);
  }
  setFocusPolicy(Qt::StrongFocus);
  connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
}

// Leaves the value as it is, even outside the new range, and raises no signal.
void SpinButton::setRange(int minimum, int maximum) {
  min_ = minimum;
  max_ = maximum;
}

void SpinButton::setValue(int value) {
  if (value == value_) return;
  value_ = value;
  emit changed();
}

void SpinButton::setAutoRepeatDelay(int msecs) {
  up_->setAutoRepeatDelay(msecs);
  down_->setAutoRepeatDelay(msecs);
}

// With a range of 0 to 100, a value of 150 goes to 100 by either arrow; at 100, up gives 100 again
// and the setter stays silent.
void SpinButton::step(int delta) {
  int next = value_ + delta;
  if (next > max_) next = max_;
  if (next < min_) next = min_;
  setValue(next);
}

void SpinButton::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
      step(+1);
      break;
    case Qt::Key_Down:
      step(-1);
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void SpinButton::wheelEvent(QWheelEvent* event) {
  const int dy = event->angleDelta().y();
  if (dy != 0) step(dy > 0 ? +1 : -1);
  event->accept();
}

void SpinButton::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  // The lower arrow takes the odd pixel: a height of 25 splits into 12 and 13.
  down_->setGeometry(0, half, width(), height() - half);
}

}  // namespace platform
