#pragma once
// An upright slider with its minimum at the top, which reports the user's moves
// (drag, click on the track, keys, wheel) and nothing the program does, and shows a
// tip text beside its thumb while it is dragged.
#include <QSlider>
#include <QString>

namespace platform {

class TipSlider : public QSlider {
  Q_OBJECT
 public:
  explicit TipSlider(QWidget* parent = nullptr);

  void setTipText(const QString& text);
  QString tipText() const { return tipText_; }

 protected:
  // A change of value repaints only the band of the track between the thumb's old
  // and new places, not the whole slider.
  void sliderChange(SliderChange change) override;

 signals:
  // The user moved the thumb; value() already holds the new reading.
  void scrolled();

 private:
  void onAction(int action);
  void showTip();
  QRect handleRectAt(int position) const;

  QString tipText_;
  int paintedPosition_ = 0;  // where the thumb was last drawn, as far as a change knows
};

}  // namespace platform
