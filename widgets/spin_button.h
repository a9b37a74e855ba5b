#pragma once
// A pair of up and down arrows with a value, a range and auto-repeat while held.
// Every change of the value raises `changed`, also one made by the program and also
// while the control is disabled.
#include <QWidget>

class QToolButton;

namespace platform {

class SpinButton : public QWidget {
  Q_OBJECT
 public:
  explicit SpinButton(QWidget* parent = nullptr);

  void setRange(int minimum, int maximum);
  int minimum() const { return min_; }
  int maximum() const { return max_; }
  int value() const { return value_; }
  // Values outside the range are taken as they are (a processor may report one);
  // the arrows then step back into the range.
  void setValue(int value);
  void setAutoRepeatDelay(int msecs);

  QToolButton* upArrow() const { return up_; }
  QToolButton* downArrow() const { return down_; }

 signals:
  void changed();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The arrow keys and the wheel step the value too, as the arrows do.
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void step(int delta);

  QToolButton* up_;
  QToolButton* down_;
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
};

}  // namespace platform
