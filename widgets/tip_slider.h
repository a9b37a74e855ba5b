#pragma once
// An upright slider with its minimum at the top, which reports the user's moves
// (drag, click on the track, keys, wheel) and nothing the program does, and shows a
// tip text beside its thumb while it is dragged.
#include <QColor>
#include <QSlider>
#include <QString>

#include "widgets/repaint_throttle.h"

namespace platform {

class TipSlider : public QSlider, public DeferredLook {
  Q_OBJECT
 public:
  explicit TipSlider(QWidget* parent = nullptr);

  void setTipText(const QString& text);
  QString tipText() const { return tipText_; }
  // The one colour the slider lies on, where nothing else lies beneath it: the slider
  // then paints it itself and is opaque, so that a repaint of it is drawn on its own
  // instead of with everything beneath it, from the window down.
  void setBackdrop(const QColor& colour);
  QColor backdrop() const { return backdrop_; }

  // Marks the band a move of the thumb repaints. In a window with a repaint throttle
  // a move is marked only as the window is next repainted, so that a thumb moved and
  // moved back within a frame of the screen repaints nothing.
  bool commitLook() override;

 protected:
  // A change of value repaints only the band of the track between the thumb's old
  // and new places, not the whole slider (commitLook).
  void sliderChange(SliderChange change) override;
  void paintEvent(QPaintEvent* event) override;
  // A new style, font or screen may place the thumb elsewhere.
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 signals:
  // The user moved the thumb; value() already holds the new reading.
  void scrolled();

 private:
  void onAction(int action);
  void setOpaque();
  void showTip();
  QRect handleRectAt(int position);
  QRect styledHandleRectAt(int position) const;
  // What the style's placing of the thumb depends on, besides the position.
  struct HandleGeometry {
    QSize size;
    int minimum = 0, maximum = 0, tickInterval = 0;
    TickPosition ticks = NoTicks;
    Qt::Orientation orientation = Qt::Vertical;
    bool inverted = false;
    const QStyle* style = nullptr;
    bool operator==(const HandleGeometry&) const = default;
  };
  HandleGeometry handleGeometry() const;

  QString tipText_;
  QColor backdrop_;
  // The thumb's rectangle for each position, as the style placed it: asking the style
  // (a whole style option built first) for every report was a tenth of a processor
  // frame's cost in the window.
  HandleGeometry handleRectsFor_;
  QList<QRect> handleRects_;
  int paintedPosition_ = 0;  // where the thumb was last marked to be drawn
  WindowThrottle throttle_;
};

}  // namespace platform
