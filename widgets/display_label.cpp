#include "widgets/display_label.h"

#include <QPainter>
#include <QResizeEvent>

namespace platform {
namespace {

// Texts kept per label: more than a processor's pushes alternate between, few enough
// that a slider swept from end to end leaves little behind.
constexpr int kPicturesKept = 32;

}  // namespace

DisplayLabel::DisplayLabel(QWidget* parent) : QLabel(parent) {
  // A value is never markup: no scan of every new text for it.
  setTextFormat(Qt::PlainText);
}

bool DisplayLabel::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) throttle_.forget();
  return QLabel::event(event);
}

DisplayLabel::Look DisplayLabel::currentLook() const {
  return {size(), devicePixelRatioF(), palette().cacheKey(), font(), isEnabled(), isActiveWindow()};
}

bool DisplayLabel::showsPlainText() const {
  return autoFillBackground() && !text().isEmpty() && pixmap().isNull();
}

void DisplayLabel::showText(const QString& text) {
  if (text == this->text()) return;
  RepaintThrottle* throttle = throttle_.of(this);
  if (!throttle) {
    setText(text);
    return;
  }
  if (!lookDeferred_) markedText_ = this->text();
  // QLabel marks the label for repainting as its text changes unless its updates are
  // off: they are, for the change alone.
  const bool updatesWereOff = testAttribute(Qt::WA_UpdatesDisabled);
  setAttribute(Qt::WA_UpdatesDisabled, true);
  setText(text);
  setAttribute(Qt::WA_UpdatesDisabled, updatesWereOff);
  lookDeferred_ = true;
  throttle->deferLook(this, this);
}

bool DisplayLabel::commitLook() {
  lookDeferred_ = false;
  if (text() == markedText_) return false;
  markedText_ = text();
  update();
  return isVisible();
}

void DisplayLabel::paintEvent(QPaintEvent* event) {
  if (!drawing_ && text() != markedText_) {
    // Painted while a new text waits to be marked (Qt painting what else it had marked
    // in the label before the throttle's turn, or the label drawn into a picture), part
    // of the label may show it: all of it is marked now.
    if (lookDeferred_) update();
    markedText_ = text();
  }
  if (drawing_ || !showsPlainText()) {
    QLabel::paintEvent(event);
    return;
  }
  const Look look = currentLook();
  if (look != look_) {
    pictures_.clear();
    look_ = look;
  }
  if (const auto it = pictures_.constFind(text()); it != pictures_.cend()) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, *it);
    return;
  }
  QLabel::paintEvent(event);
  // A widget cannot be drawn into a picture while it paints: the picture of this
  // text is drawn just after.
  if (!pictureDue_) {
    pictureDue_ = true;
    QMetaObject::invokeMethod(this, &DisplayLabel::keepPicture, Qt::QueuedConnection);
  }
}

void DisplayLabel::keepPicture() {
  pictureDue_ = false;
  if (!showsPlainText() || currentLook() != look_ || pictures_.contains(text())) return;
  if (pictures_.size() >= kPicturesKept) pictures_.clear();
  QPixmap picture(size() * look_.pixelRatio);
  picture.setDevicePixelRatio(look_.pixelRatio);
  drawing_ = true;
  render(&picture, QPoint(), QRegion(rect()), QWidget::DrawWindowBackground);
  drawing_ = false;
  pictures_.insert(text(), picture);
}

// The label's size is its place in the window, fixed once it is given, so that a new
// text, which changes the label's size hint, does not ask the window for a new layout
// (a label to be resized later takes its new size through setFixedSize).
void DisplayLabel::resizeEvent(QResizeEvent* event) {
  if (minimumSize() != event->size() || maximumSize() != event->size()) setFixedSize(event->size());
  QLabel::resizeEvent(event);
}

}  // namespace platform
