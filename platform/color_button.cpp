#include "platform/color_button.h"

#include <QApplication>
#include <QPalette>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace platform {

QColor buttonFace() { return QApplication::palette().color(QPalette::Active, QPalette::Button); }

ColorButton::ColorButton(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::TabFocus); }

void ColorButton::setBackColor(const QColor& colour) {
  const bool face = colour == buttonFace();
  if (face == face_ && (face || colour == back_)) return;
  face_ = face;
  back_ = face ? QColor() : colour;
  if (face) {
    setPalette(QPalette());  // the desktop's own again
  } else {
    QPalette p = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      p.setColor(group, QPalette::Button, colour);
    setPalette(p);
  }
  update();
}

// Styles such as Fusion lighten the palette's button colour into a gradient, which
// turns the selection red into pink. A button of any other colour than the face is
// drawn with the style's frame around a face of exactly its colour.
void ColorButton::paintEvent(QPaintEvent* event) {
  if (isButtonFace()) {
    QPushButton::paintEvent(event);
    return;
  }
  QStylePainter p(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  p.drawControl(QStyle::CE_PushButtonBevel, option);
  const QColor face = isDown() ? back_.darker(115) : back_;
  p.fillRect(rect().adjusted(2, 2, -2, -2), face);
  option.rect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  p.drawControl(QStyle::CE_PushButtonLabel, option);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
    focus.backgroundColor = face;
    p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

void ColorButton::setPicture(int key, const QPixmap& picture) {
  pictureKey_ = key;
  setIcon(QIcon(picture));
  setIconSize(picture.size());
}

}  // namespace platform
