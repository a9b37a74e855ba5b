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
  //
  // A single wake-up is armed to repeat after the gap seen last time between a single
  // wake-up and the one asked for next: a program that asks for a near wake-up (a
  // frame settling) and after it for a far one (the watchdog) then finds the far one
  // armed already, one system call instead of two. The repetition is never delivered
  // unasked: after every wake-up the owner asks for the next one or disarms, and a time
  // other than the repetition's arms the timer anew.
  void arm(int64_t atNs, int64_t periodNs);
  void disarm();

 signals:
  void fired();

 private:
  void onReadable();
  void set(int64_t atNs, int64_t periodNs);

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  int64_t armedAt_ = -1;      // the first expiry of the schedule set; -1: disarmed
  int64_t armedPeriod_ = 0;   // the period set
  bool single_ = false;       // a single wake-up was asked for (its period the gap's)
  int64_t nextAt_ = -1;       // the schedule's next expiry; -1: none
  int64_t firedSingle_ = -1;  // the single wake-up just delivered, until the next ask
  int64_t gap_ = 0;           // from a single wake-up to the one asked for after it
};

}  // namespace platform
