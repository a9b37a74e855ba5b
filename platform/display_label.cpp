#include "platform/display_label.h"

#include <QPainter>
#include <QResizeEvent>

namespace platform {
namespace {

// Texts kept per label: more than a processor's pushes alternate between, few enough
// that a slider swept from end to end leaves little behind.
constexpr int kPicturesKept = 32;

}  // namespace

DisplayLabel::DisplayLabel(QWidget* parent) : QLabel(parent) {}

DisplayLabel::Look DisplayLabel::currentLook() const {
  return {size(), devicePixelRatioF(), palette().cacheKey(), font(), isEnabled(), isActiveWindow()};
}

bool DisplayLabel::showsPlainText() const {
  return autoFillBackground() && !text().isEmpty() && pixmap().isNull();
}

void DisplayLabel::paintEvent(QPaintEvent* event) {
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
