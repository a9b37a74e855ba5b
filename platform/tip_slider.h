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

 signals:
  // The user moved the thumb; value() already holds the new reading.
  void scrolled();

 private:
  void onAction(int action);
  void showTip();

  QString tipText_;
};

}  // namespace platform
