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
}

void MonotonicTimer::arm(int64_t atNs, int64_t periodNs) {
  if (atNs < 1) atNs = 1;  // 0 would disarm
  if (armedAt_ >= 0 && periodNs == armedPeriod_) {
    if (atNs == armedAt_) return;
    // A periodic schedule already fires there.
    if (periodNs > 0 && atNs > armedAt_ && (atNs - armedAt_) % periodNs == 0) return;
  }
  set(atNs, periodNs);
}

void MonotonicTimer::disarm() {
  if (armedAt_ < 0) return;
  itimerspec off{};
  timerfd_settime(fd_, 0, &off, nullptr);
  armedAt_ = -1;
  armedPeriod_ = 0;
}

void MonotonicTimer::onReadable() {
  uint64_t expirations = 0;
  if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations) return;
  if (armedPeriod_ == 0) armedAt_ = -1;  // a one-shot is spent
  ++wakeUps_;
  emit fired();
}

}  // namespace platform
