#pragma once
// The tick on the real clock. The scheduler's wake-ups come from a timer on absolute
// times of the monotonic clock. Just before the program waits for the next event, the
// timer is set for the next tick that may act (a handler may have sent a command or
// started the blink) and the scheduler is told that the program sleeps. The ticks due
// are accounted at the first event after the sleep, before any handler runs, and
// before bytes are read from a line (a socket notifier's activation), since the count
// of waiting bytes decides what the ticks slept through did. A change of a counter
// catches up by itself (Tickable::beforeChange). Any other event costs nothing here.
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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct MonotonicClock : Clock {
    int64_t nowNs() override { return platform::monotonicNowNs(); }
  };

  void onFired();
  void plan();
  void sleep();
  void arm(int64_t atNs);

  MonotonicClock clock_;
  TickScheduler scheduler_;
  platform::MonotonicTimer timer_;
  QMetaObject::Connection beforeWaiting_;
  QMetaObject::Connection afterWaiting_;
};

}  // namespace zq::link
