/*
 * Turns a timerfd into the fired() signal. arm() compares the wanted time with the schedule
 * already set and calls the kernel only when they differ; onReadable() takes the expiry, works out
 * the next one and then emits. The armed and next times kept here mirror the kernel's, so set(),
 * disarm() and onReadable() must keep them in step.
 */
#include "platform/monotonic_timer.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace platform {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

timespec toTimespec(int64_t ns) {
  return {static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
}

}  // namespace

int64_t monotonicNowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

MonotonicTimer::MonotonicTimer(QObject* parent) : QObject(parent) {
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ < 0) qFatal("timerfd_create failed: %s", strerror(errno));
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &MonotonicTimer::onReadable);
}

MonotonicTimer::~MonotonicTimer() {
  // Goes before the descriptor is closed, so that the event loop no longer watches it.
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

void MonotonicTimer::set(int64_t atNs, int64_t periodNs) {
  itimerspec spec{};
  spec.it_value = toTimespec(atNs);
  spec.it_interval = toTimespec(periodNs);
  timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr);
  armedAt_ = atNs;
  armedPeriod_ = periodNs;
  nextAt_ = atNs;
}

void MonotonicTimer::arm(int64_t atNs, int64_t periodNs) {
  if (atNs < 1) atNs = 1;  // 0 would disarm
  if (periodNs > 0) {
    firedSingle_ = -1;
    // A periodic schedule already fires there.
    if (armedAt_ >= 0 && !single_ && periodNs == armedPeriod_ &&
        (atNs == armedAt_ || (atNs > armedAt_ && (atNs - armedAt_) % periodNs == 0)))
      return;
    single_ = false;
    set(atNs, periodNs);
    return;
  }
  if (firedSingle_ >= 0) {
    // Times in ns: a wake-up fired at 1000 and the next asked for 6000 give a gap of 5000. The one
    // at 6000 is then set to repeat at 11000, and asking for 11000 after it costs no system call.
    gap_ = atNs > firedSingle_ ? atNs - firedSingle_ : 0;
    firedSingle_ = -1;
  }
  if (single_ && atNs == nextAt_) return;  // the armed wake-up, or its repetition
  single_ = true;
  set(atNs, gap_);
}

void MonotonicTimer::disarm() {
  firedSingle_ = -1;
  if (armedAt_ < 0) return;
  itimerspec off{};
  timerfd_settime(fd_, 0, &off, nullptr);
  armedAt_ = -1;
  armedPeriod_ = 0;
  single_ = false;
  nextAt_ = -1;
}

void MonotonicTimer::onReadable() {
  uint64_t expirations = 0;
  // Nothing to read when the timer was set anew or disarmed after the descriptor became readable.
  if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations) return;
  if (single_) firedSingle_ = nextAt_;
  if (armedPeriod_ == 0) {
    armedAt_ = -1;  // spent
    nextAt_ = -1;
    single_ = false;
  } else {
    // The first expiry of the schedule still to come.
    const int64_t now = monotonicNowNs();
    // Armed at 1000 with period 300 and now 1700: 700 / 300 + 1 = 3 expiries passed, so the next
    // is at 1900.
    const int64_t passed = now >= armedAt_ ? (now - armedAt_) / armedPeriod_ + 1 : 0;
    nextAt_ = armedAt_ + passed * armedPeriod_;
  }
  emit fired();
}

}  // namespace platform
