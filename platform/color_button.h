#pragma once
// A push button whose back colour (and, for one button, picture) carries state:
// the selected button of a group is red, the others have the button face.
#include <QColor>
#include <QPixmap>
#include <QPushButton>

namespace platform {

// The desktop's button-face colour.
QColor buttonFace();

class ColorButton : public QPushButton {
  Q_OBJECT
 public:
  explicit ColorButton(QWidget* parent = nullptr);

  void setBackColor(const QColor& colour);
  QColor backColor() const { return back_; }
  bool isButtonFace() const { return back_ == buttonFace(); }

  // Shows a picture instead of a caption; `key` names it (1 or 2 of the image list).
  void setPicture(int key, const QPixmap& picture);
  int pictureKey() const { return pictureKey_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor back_;
  int pictureKey_ = 0;
};

}  // namespace platform
