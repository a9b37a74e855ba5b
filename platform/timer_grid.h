#pragma once
// The QTimers of an event loop, on absolute times of a monotonic clock passed in. A
// repeating timer stays on its grid: its next expiry is the first point of
// start + k × interval after the last one, however late that one was delivered, so that
// a 1 ms timer gives a thousand events a second and a late one comes once (as a
// timerfd's coalesced expirations do), not in a burst. Qt's own list counts a late
// timer's next expiry from the moment it was delivered instead.
#include <QAbstractEventDispatcher>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace platform {

class TimerGrid {
 public:
  static constexpr int64_t kNone = std::numeric_limits<int64_t>::max();

  struct Due {
    int id = 0;
    QObject* object = nullptr;
  };

  void add(int id, qint64 intervalMs, Qt::TimerType type, QObject* object, int64_t nowNs);
  bool remove(int id);
  bool removeAll(QObject* object);
  QList<QAbstractEventDispatcher::TimerInfo> of(QObject* object) const;
  // Milliseconds until the timer's next expiry (0 when due), -1 for no such timer.
  int remainingMs(int id, int64_t nowNs) const;
  // The earliest expiry of a timer that may fire (not inside its own timer event).
  int64_t nextNs() const;
  // Starts a pass: each timer due then fires at most once in it.
  void beginPass() { ++pass_; }
  // A timer due by nowNs that has not fired in this pass and is not inside its timer
  // event; its next expiry is set, and it counts as firing until finished(id).
  std::optional<Due> takeDue(int64_t nowNs);
  void finished(int id);
  bool empty() const { return timers_.empty(); }

 private:
  struct Timer {
    int id;
    int64_t intervalNs;
    Qt::TimerType type;
    QObject* object;
    int64_t startNs;  // the grid's origin
    int64_t nextNs;
    int64_t pass = 0;  // the last pass it fired in
    bool firing = false;
  };
  std::vector<Timer> timers_;
  int64_t pass_ = 0;
};

}  // namespace platform
