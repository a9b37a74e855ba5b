#include "platform/repaint_throttle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace platform {

RepaintThrottle::RepaintThrottle(QWidget* window) : QObject(window), window_(window) {
  clock_.start();
  deferred_.setSingleShot(true);
  deferred_.setTimerType(Qt::PreciseTimer);
  connect(&deferred_, &QTimer::timeout, this, [this] { deliver(); });
  window_->installEventFilter(this);
}

int RepaintThrottle::frameMsecs() const {
  const QScreen* screen = window_->screen();
  const double rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
  return std::max(1, static_cast<int>(std::lround(1000.0 / rate)));
}

bool RepaintThrottle::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::UpdateRequest || delivering_) return false;
  const qint64 now = clock_.elapsed();
  const qint64 next = lastPaintMs_ + frameMsecs();
  if (now >= next) {
    lastPaintMs_ = now;
    return false;
  }
  // Too soon after the last repaint: this one waits for the frame's end, and whatever
  // else changes meanwhile is painted with it.
  if (!deferred_.isActive()) deferred_.start(static_cast<int>(next - now));
  return true;
}

void RepaintThrottle::deliver() {
  lastPaintMs_ = clock_.elapsed();
  delivering_ = true;
  QEvent request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(window_, &request);
  delivering_ = false;
}

}  // namespace platform
