#pragma once
// The tick on the real clock. The scheduler's wake-ups come from a timer on absolute
// times of the monotonic clock; before any event is handled (bytes arriving, a key,
// a click, a timer of the window) the idle ticks due by then are accounted, so that
// every handler sees the counts as they are at that moment; and once the handlers have
// run (and before the program waits for the next event) the timer is set for the next
// tick that may act, since a handler may have sent a command or started the blink.
#include <QMetaObject>
#include <QObject>

#include "link/tick_scheduler.h"
#include "platform/monotonic_timer.h"

namespace zq::link {

class TickDriver : public QObject {
  Q_OBJECT
 public:
  TickDriver(Tickable& target, TickScheduler::Mode mode, QObject* parent = nullptr);
  ~TickDriver() override;

  void start();
  void stop();
  bool isActive() const { return scheduler_.started(); }
  const TickScheduler& scheduler() const { return scheduler_; }
  // Wake-ups of the timer so far.
  int64_t wakeUps() const { return timer_.wakeUps(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct MonotonicClock : Clock {
    int64_t nowNs() override { return platform::monotonicNowNs(); }
  };

  void onFired();
  void plan();

  MonotonicClock clock_;
  TickScheduler scheduler_;
  platform::MonotonicTimer timer_;
  QMetaObject::Connection beforeWaiting_;
  bool planPosted_ = false;
};

}  // namespace zq::link
