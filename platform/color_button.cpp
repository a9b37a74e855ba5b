#include "platform/color_button.h"

#include <QApplication>
#include <QPalette>

namespace platform {

QColor buttonFace() { return QApplication::palette().color(QPalette::Active, QPalette::Button); }

ColorButton::ColorButton(QWidget* parent) : QPushButton(parent), back_(buttonFace()) {
  setFocusPolicy(Qt::TabFocus);
}

void ColorButton::setBackColor(const QColor& colour) {
  if (colour == back_) return;
  back_ = colour;
  QPalette p = palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    p.setColor(group, QPalette::Button, colour);
  setPalette(p);
  update();
}

void ColorButton::setPicture(int key, const QPixmap& picture) {
  pictureKey_ = key;
  setIcon(QIcon(picture));
  setIconSize(picture.size());
}

}  // namespace platform
