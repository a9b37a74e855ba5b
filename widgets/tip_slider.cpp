#include "widgets/tip_slider.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>

#include "widgets/repaint_throttle.h"

namespace platform {

TipSlider::TipSlider(QWidget* parent) : QSlider(Qt::Vertical, parent) {
  // Minimum at the top, and the Up key moves the thumb up.
  setInvertedAppearance(true);
  setInvertedControls(true);
  setTracking(true);
  setSingleStep(1);
  setPageStep(1);
  setFocusPolicy(Qt::StrongFocus);
  // Only the user's actions raise actionTriggered (the program uses setValue), and
  // during it value() still holds the old reading while sliderPosition() holds the
  // new one. Taking the new reading first lets the handler read value() as usual.
  connect(this, &QAbstractSlider::actionTriggered, this, &TipSlider::onAction);
  connect(this, &QAbstractSlider::sliderReleased, this, [] { QToolTip::hideText(); });
}

void TipSlider::onAction(int) {
  const int position = sliderPosition();
  if (position == value()) return;  // a key at the end of the track moves nothing
  setValue(position);
  emit scrolled();
  if (isSliderDown()) showTip();
}

TipSlider::HandleGeometry TipSlider::handleGeometry() const {
  return {size(),
          minimum(),
          maximum(),
          tickInterval(),
          tickPosition(),
          orientation(),
          invertedAppearance(),
          style()};
}

void TipSlider::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
    handleRects_.clear();
  QSlider::changeEvent(event);
}

bool TipSlider::event(QEvent* event) {
  if (event->type() == QEvent::ScreenChangeInternal) handleRects_.clear();
  if (event->type() == QEvent::ParentChange) throttle_.forget();
  const bool handled = QSlider::event(event);
  // Polishing a widget clears its opaque painting: it is set again after it.
  if (event->type() == QEvent::Polish) setOpaque();
  return handled;
}

QRect TipSlider::handleRectAt(int position) {
  const HandleGeometry now = handleGeometry();
  if (!(now == handleRectsFor_) || handleRects_.isEmpty()) {
    handleRectsFor_ = now;
    handleRects_.fill(QRect(), static_cast<qsizetype>(maximum() - minimum()) + 1);
  }
  if (position < minimum() || position > maximum()) return styledHandleRectAt(position);
  QRect& known = handleRects_[position - minimum()];
  if (known.isNull()) known = styledHandleRectAt(position);
  return known;
}

QRect TipSlider::styledHandleRectAt(int position) const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.sliderPosition = position;
  option.sliderValue = position;
  return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

void TipSlider::sliderChange(SliderChange change) {
  if (change != SliderValueChange) {
    paintedPosition_ = sliderPosition();
    QSlider::sliderChange(change);
    return;
  }
  if (RepaintThrottle* throttle = throttle_.of(this)) {
    throttle->deferLook(this, this);
    return;
  }
  commitLook();
}

bool TipSlider::commitLook() {
  const int now = sliderPosition();
  if (now == paintedPosition_) return false;
  const QRect before = handleRectAt(paintedPosition_);
  const QRect after = handleRectAt(now);
  paintedPosition_ = now;
  // The whole width, from the one thumb to the other (the track's fill between them
  // changes too). A processor that reports a change every few milliseconds thus
  // repaints a strip of the slider instead of all of it.
  const QRect band = before.united(after);
  update(QRect(0, band.top(), width(), band.height()));
  return isVisible();
}

void TipSlider::setTipText(const QString& text) { tipText_ = text; }

void TipSlider::setBackdrop(const QColor& colour) {
  backdrop_ = colour;
  setOpaque();
  update();
}

void TipSlider::setOpaque() {
  setAttribute(Qt::WA_OpaquePaintEvent, backdrop_.isValid() && backdrop_.alpha() == 255);
}

void TipSlider::paintEvent(QPaintEvent* event) {
  // Painted while a move waits to be marked (Qt painting what else it had marked in
  // the slider before the throttle's turn, or the slider drawn into a picture), part of
  // it may show the new place of the thumb: the band between the two places is marked
  // now, so that all of it follows.
  if (sliderPosition() != paintedPosition_) commitLook();
  if (testAttribute(Qt::WA_OpaquePaintEvent)) {
    QPainter backdrop(this);
    backdrop.fillRect(event->rect(), backdrop_);
  }
  QSlider::paintEvent(event);
}

void TipSlider::showTip() {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  QToolTip::showText(mapToGlobal(QPoint(width(), handle.top())), tipText_, this);
}

}  // namespace platform
