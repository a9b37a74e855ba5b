#pragma once
// Wake-ups at absolute times of the monotonic clock, delivered by the event loop: a
// timerfd on CLOCK_MONOTONIC with absolute deadlines, read through a QSocketNotifier.
// Unlike a QTimer, whose next timeout is counted from the end of the last one (and
// rounded up to a whole millisecond), a periodic schedule here stays on its grid: a
// 1 ms period gives a thousand wake-ups a second, however long each one took.
#include <QObject>
#include <cstdint>

class QSocketNotifier;

namespace platform {

// Nanoseconds of CLOCK_MONOTONIC.
int64_t monotonicNowNs();

class MonotonicTimer : public QObject {
  Q_OBJECT
 public:
  explicit MonotonicTimer(QObject* parent = nullptr);
  ~MonotonicTimer() override;
  MonotonicTimer(const MonotonicTimer&) = delete;
  MonotonicTimer& operator=(const MonotonicTimer&) = delete;

  // Fires at atNs (at once if that has passed) and then every periodNs (0: once).
  // Asking again for a time the armed schedule already gives changes nothing and
  // costs no system call.
  void arm(int64_t atNs, int64_t periodNs);
  void disarm();
  // Wake-ups delivered so far.
  int64_t wakeUps() const { return wakeUps_; }

 signals:
  void fired();

 private:
  void onReadable();
  void set(int64_t atNs, int64_t periodNs);

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  int64_t armedAt_ = -1;  // -1: disarmed
  int64_t armedPeriod_ = 0;
  int64_t wakeUps_ = 0;
};

}  // namespace platform
