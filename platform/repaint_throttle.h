#pragma once
// Repaints of a window at most at the screen's rate. A processor that reports a change
// every few milliseconds would otherwise have the window repaint a slider and its
// label for every frame, far more often than any screen shows. The first repaint after
// a quiet spell goes at once; the ones that follow within a frame of the screen are
// gathered into one at the frame's end.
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
  void deliver();
  int frameMsecs() const;

  QWidget* window_;
  QElapsedTimer clock_;
  qint64 lastPaintMs_ = -1'000'000;
  bool delivering_ = false;
  QTimer deferred_;
};

}  // namespace platform
