/*
 * Stacks two arrow buttons that step an integer. Clicks and a held button's repeats go through
 * step(), which clamps, to setValue(), which emits changed() only for a different value.
 */
#include "platform/spin_button.h"

#include <QToolButton>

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
  connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
  connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
}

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

void SpinButton::step(int delta) {
  int next = value_ + delta;
  // With a maximum of 10, stepping up from 10 gives 11, cut back to 10, so setValue() emits
  // nothing.
  if (next > max_) next = max_;
  if (next < min_) next = min_;
  setValue(next);
}

void SpinButton::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  // A height of 21 splits into 10 and 11.
  down_->setGeometry(0, half, width(), height() - half);
}

}  // namespace platform
