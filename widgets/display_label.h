#pragma once
// A display label: a box of fixed size that shows one short text (a slider's or a spin
// button's value). A processor that reports a change every few milliseconds has the
// label show a handful of texts over and over; each is laid out and drawn once and
// then shown from a picture, and a new text does not have the window laid out again.
#include <QHash>
#include <QLabel>
#include <QPixmap>

#include "widgets/repaint_throttle.h"

namespace platform {

class DisplayLabel : public QLabel, public DeferredLook {
  Q_OBJECT
 public:
  explicit DisplayLabel(QWidget* parent = nullptr);

  // Shows `text` as setText does: text() and what screen readers are told change at
  // once. In a window with a repaint throttle its pixels are marked only as the window
  // is next repainted, so that a value reported and reported back within a frame of
  // the screen repaints nothing.
  void showText(const QString& text);
  bool commitLook() override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // What else than the text decides the label's pixels; the pictures are dropped when
  // it changes.
  struct Look {
    QSize size;
    qreal pixelRatio = 0;
    qint64 palette = 0;
    QFont font;
    bool enabled = false;
    bool active = false;
    bool operator==(const Look&) const = default;
  };
  Look currentLook() const;
  bool showsPlainText() const;  // an opaque box with a text, what the pictures are for
  void keepPicture();

  QHash<QString, QPixmap> pictures_;  // by text
  Look look_;
  bool drawing_ = false;       // QLabel paints into a picture
  bool pictureDue_ = false;    // a picture of the text shown is to be drawn
  QString markedText_;         // the text last marked to be drawn, or drawn
  bool lookDeferred_ = false;  // showText changed the text without marking it
  WindowThrottle throttle_;
};

}  // namespace platform
