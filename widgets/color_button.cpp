#include "widgets/color_button.h"

#include <QApplication>
#include <QPalette>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace platform {

QPalette withColour(QPalette palette, QPalette::ColorRole role, const QColor& colour) {
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, role, colour);
  return palette;
}

QColor buttonFace() { return QApplication::palette().color(QPalette::Active, QPalette::Button); }

ColorButton::ColorButton(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::TabFocus); }

void ColorButton::setBackColor(const QColor& colour) {
  const bool face = colour == buttonFace();
  if (face == face_ && (face || colour == back_)) return;
  face_ = face;
  back_ = face ? QColor() : colour;
  update();
  emit backColorChanged();
}

// The button's own palette with its button colour replaced, made once per colour and
// kept until the button's palette changes (a new desktop theme). The style caches what
// it draws by the identity of the palette, so a palette made afresh at every change of
// colour would leave one more cache entry behind each time: a selection moving from
// button to button, the store button's blink.
const QPalette& ColorButton::paletteFor(const QColor& colour) {
  const qint64 base = palette().cacheKey();
  if (base != paletteBase_) {
    palettes_.clear();
    paletteBase_ = base;
  }
  auto it = palettes_.find(colour.rgba());
  if (it == palettes_.end()) {
    it = palettes_.insert(colour.rgba(), withColour(palette(), QPalette::Button, colour));
  }
  return *it;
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
  option.palette = paletteFor(back_);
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
  if (key == pictureKey_) return;  // the same picture: no fresh icon for the style to cache
  pictureKey_ = key;
  setIcon(QIcon(picture));
  setIconSize(picture.deviceIndependentSize().toSize());  // a sharper picture is not a bigger one
}

}  // namespace platform
