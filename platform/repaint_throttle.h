#pragma once
// Repaints of a window at most at the screen's rate. A processor that reports a change
// every few milliseconds would otherwise have the window repaint a slider and its
// label for every frame, far more often than any screen shows. The first repaint after
// a quiet spell goes at once; the ones that follow within a frame of the screen are
// gathered into one, painted as the event loop is about to wait once the frame has
// passed (the wake-up that brought the next report, or any other), and at the latest
// a frame after the first of them by a timer of its own.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace platform {

class RepaintThrottle : public QObject {
 public:
  explicit RepaintThrottle(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void deliverIfDue();
  void deliver();
  int frameMsecs() const;

  QWidget* window_;
  QElapsedTimer clock_;
  qint64 lastPaintMs_ = -1'000'000;
  bool pending_ = false;
  bool delivering_ = false;
  QTimer deferred_;
};

}  // namespace platform
