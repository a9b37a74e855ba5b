#pragma once
// Repaints of a window at most at the screen's rate. A processor that reports a change
// every few milliseconds would otherwise have the window repaint a slider and its
// label for every frame, far more often than any screen shows. The first repaint after
// a quiet spell goes at once; the ones that follow within a frame of the screen are
// gathered into one, painted as the event loop is about to wait once the frame has
// passed (the wake-up that brought the next report, or any other), and at the latest
// a frame after the first of them by a timer of its own.
//
// A control may also put off marking what a change of it repaints until the window is
// next repainted (a DeferredLook): a setting that a processor moves and moves back
// within one frame of the screen then costs no repaint at all, since its pixels are
// what they were.
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

class QWidget;

namespace platform {

class DeferredLook {
 public:
  // Marks for repainting what changed since the last mark; false when nothing did
  // (or nothing of it is on the screen).
  virtual bool commitLook() = 0;

 protected:
  ~DeferredLook() = default;
};

class RepaintThrottle : public QObject {
 public:
  // `nowMs` is the clock the frames are counted on (a steady clock unless a test
  // passes its own).
  explicit RepaintThrottle(QWidget* window, std::function<qint64()> nowMs = {});
  ~RepaintThrottle() override;

  // The throttle of the window `widget` lies in, or null.
  static RepaintThrottle* of(const QWidget* widget);

  // `widget` changed without marking what it repaints: `look` marks it just before the
  // window is next repainted.
  void deferLook(QWidget* widget, DeferredLook* look);

  // Paints what waits once its frame has passed. The event loop calls it as it is
  // about to wait.
  void beforeWait();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool due() const;
  void holdBack();
  void deliver();
  bool commitLooks();
  void measureFrame();

  struct Look {
    QPointer<QWidget> widget;
    DeferredLook* look = nullptr;
  };

  QWidget* window_;
  std::function<qint64()> nowMs_;
  QElapsedTimer clock_;
  int frameMs_ = 16;
  qint64 lastPaintMs_ = -1'000'000;
  bool heldRequest_ = false;  // Qt asked for a repaint that waits for the frame's end
  QList<Look> looks_;         // changes whose marking waits for the next repaint
  bool delivering_ = false;
  QTimer deferred_{this};  // the latest a repaint that waits may wait
};

// The throttle of a widget's window, looked up once: the lookup walks up to the window,
// through parents that a report would otherwise not touch, for every change. Looked
// up again while none is found (the throttle may come after the widget), once the
// throttle is gone, and when the widget gets another parent. (Should an ancestor move
// the widget to another window, its changes are still painted, on the first window's
// throttle's time.)
class WindowThrottle {
 public:
  RepaintThrottle* of(const QWidget* widget) {
    if (!found_) found_ = RepaintThrottle::of(widget);
    return found_;
  }
  void forget() { found_.clear(); }

 private:
  QPointer<RepaintThrottle> found_;
};

}  // namespace platform
