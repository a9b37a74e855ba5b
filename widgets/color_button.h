#pragma once
// A push button whose back colour (and, for one button, picture) carries state:
// the selected button of a group is red, the others have the button face.
#include <QColor>
#include <QHash>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

namespace platform {

// The selection red marks the selected button of a group, a muted Mute and an open
// store window; the store button blinks between it and the green.
inline const QColor kSelectionRed{255, 0, 0};
inline const QColor kBlinkGreen{0, 255, 0};

// The desktop's button-face colour.
QColor buttonFace();

// A palette with `role` in `colour` whether the widget is active, inactive or disabled.
QPalette withColour(QPalette palette, QPalette::ColorRole role, const QColor& colour);

class ColorButton : public QPushButton {
  Q_OBJECT
 public:
  explicit ColorButton(QWidget* parent = nullptr);

  // Setting the desktop's button face makes the button follow that colour, also
  // when the desktop's colours change later (a theme switch never turns every button
  // of a group into a "selected" one).
  void setBackColor(const QColor& colour);
  QColor backColor() const { return face_ ? buttonFace() : back_; }
  bool isButtonFace() const { return face_; }

  // Shows a picture instead of a caption; `key` names it (1 or 2 of the image list).
  void setPicture(int key, const QPixmap& picture);
  int pictureKey() const { return pictureKey_; }

 signals:
  // The back colour changed (the face counts as one colour).
  void backColorChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QPalette& paletteFor(const QColor& colour);

  bool face_ = true;
  QColor back_;
  int pictureKey_ = 0;
  qint64 paletteBase_ = 0;          // cache key of the palette the ones below come from
  QHash<QRgb, QPalette> palettes_;  // by back colour
};

}  // namespace platform
