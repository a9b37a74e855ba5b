#include "platform/repaint_throttle.h"

#include <QAbstractEventDispatcher>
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
  if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            &RepaintThrottle::deliverIfDue);
}

int RepaintThrottle::frameMsecs() const {
  const QScreen* screen = window_->screen();
  const double rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
  return std::max(1, static_cast<int>(std::lround(1000.0 / rate)));
}

bool RepaintThrottle::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_ || event->type() != QEvent::UpdateRequest || delivering_) return false;
  const qint64 now = clock_.elapsed();
  if (now >= lastPaintMs_ + frameMsecs()) {
    lastPaintMs_ = now;
    pending_ = false;
    deferred_.stop();
    return false;
  }
  // Too soon after the last repaint: this one waits for the frame's end, and whatever
  // else changes meanwhile is painted with it. The timer is the latest it may wait:
  // a wake-up after the frame's end, which a processor reporting changes brings
  // anyway, paints it sooner and the timer never wakes the program.
  if (!pending_) {
    pending_ = true;
    deferred_.start(frameMsecs());
  }
  return true;
}

void RepaintThrottle::deliverIfDue() {
  if (pending_ && !delivering_ && clock_.elapsed() >= lastPaintMs_ + frameMsecs()) deliver();
}

void RepaintThrottle::deliver() {
  lastPaintMs_ = clock_.elapsed();
  pending_ = false;
  deferred_.stop();
  delivering_ = true;
  QEvent request(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(window_, &request);
  delivering_ = false;
}

}  // namespace platform
