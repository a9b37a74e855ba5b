/*
 * Runs a thread's event loop one pass at a time: send the posted events, set the timerfd for the
 * earliest timer, wait in epoll, note the ready notifiers in pending_, then activate them and
 * after them the due timers. The eventfd and the timerfd sit in the same epoll set as the watched
 * descriptors, so one wait covers every source. Unregistering a notifier edits both watches_ and
 * pending_, since it may happen in the middle of a pass.
 */
#include "platform/epoll_dispatcher.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/monotonic_timer.h"

namespace platform {

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// The most descriptors one wait reports. When more are ready, the rest stay ready in the
// level-triggered set and come at a later pass.
constexpr int kBatch = 64;

// Tries the call that known suggests and falls back on the other: a change that fails with ENOENT
// becomes an addition, an addition that fails with EEXIST becomes a change.
void addOrModify(int epoll, int fd, uint32_t events, bool known) {
  epoll_event e{};
  e.events = events;
  e.data.fd = fd;
  // A descriptor closed and opened again under the same number left the kernel's set.
  if (known) {
    if (epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &e) == 0 || errno != ENOENT) return;
  }
  if (epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &e) != 0 && errno == EEXIST)
    epoll_ctl(epoll, EPOLL_CTL_MOD, fd, &e);
}

}  // namespace

EpollDispatcher::EpollDispatcher(QObject* parent) : QAbstractEventDispatcher(parent) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0 || timer_ < 0)
    qFatal("cannot set up the epoll event dispatcher: %s", strerror(errno));
  addOrModify(epoll_, wake_, EPOLLIN, false);
  addOrModify(epoll_, timer_, EPOLLIN, false);
}

EpollDispatcher::~EpollDispatcher() {
  ::close(timer_);
  ::close(wake_);
  ::close(epoll_);
}

void EpollDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
  const int fd = static_cast<int>(notifier->socket());
  Watch& w = watches_[fd];
  switch (notifier->type()) {
    case QSocketNotifier::Read:
      w.read = notifier;
      break;
    case QSocketNotifier::Write:
      w.write = notifier;
      break;
    case QSocketNotifier::Exception:
      w.exception = notifier;
      break;
  }
  update(fd, w);
}

void EpollDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
  // Emptied, not erased, so that the positions activateNotifiers() is stepping through stay valid
  // when a handler unregisters a notifier.
  std::replace(pending_.begin(), pending_.end(), notifier, static_cast<QSocketNotifier*>(nullptr));
  const int fd = static_cast<int>(notifier->socket());
  const auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  Watch& w = it->second;
  if (w.read == notifier) w.read = nullptr;
  if (w.write == notifier) w.write = nullptr;
  if (w.exception == notifier) w.exception = nullptr;
  update(fd, w);
  if (!w.read && !w.write && !w.exception) watches_.erase(it);
}

void EpollDispatcher::update(int fd, Watch& w) {
  // One registration serves up to three notifiers: a reader and a writer give EPOLLIN | EPOLLOUT,
  // and dropping the writer leaves EPOLLIN. An unchanged mask costs no system call.
  const uint32_t events =
      (w.read ? EPOLLIN : 0u) | (w.write ? EPOLLOUT : 0u) | (w.exception ? EPOLLPRI : 0u);
  if (events == w.events) return;
  if (events == 0) {
    // A hang-up is reported whatever is asked for: a descriptor nobody watches leaves
    // the set. It may be closed already, which removed it.
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  } else {
    addOrModify(epoll_, fd, events, w.events != 0);
  }
  w.events = events;
}

void EpollDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                    QObject* object) {
  timers_.add(timerId, interval, timerType, object, monotonicNowNs());
}

bool EpollDispatcher::unregisterTimer(int timerId) { return timers_.remove(timerId); }

bool EpollDispatcher::unregisterTimers(QObject* object) { return timers_.removeAll(object); }

QList<QAbstractEventDispatcher::TimerInfo> EpollDispatcher::registeredTimers(
    QObject* object) const {
  return timers_.of(object);
}

int EpollDispatcher::remainingTime(int timerId) {
  return timers_.remainingMs(timerId, monotonicNowNs());
}

void EpollDispatcher::wakeUp() {
  // One write until the loop has read it: posting many events costs one system call.
  if (woken_.exchange(true)) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void EpollDispatcher::interrupt() {
  // Set before the wake-up, so that the loop finds the flag when its wait returns. If an earlier
  // wake-up is still unread, wakeUp() writes nothing and that one ends the wait.
  interrupted_.store(true);
  wakeUp();
}

void EpollDispatcher::armTimers() {
  const int64_t next = timers_.nextNs();
  if (next == timerArmedNs_) return;
  itimerspec spec{};
  // With no timer left, spec stays zero, which disarms the timerfd. Otherwise 2'500'000'000 ns is
  // set as 2 s and 500'000'000 ns; a time already past expires at once.
  if (next != TimerGrid::kNone) {
    const int64_t at = std::max<int64_t>(next, 1);  // 0 would disarm
    spec.it_value = {static_cast<time_t>(at / kNsPerSecond), static_cast<long>(at % kNsPerSecond)};
  }
  timerfd_settime(timer_, TFD_TIMER_ABSTIME, &spec, nullptr);
  timerArmedNs_ = next;
}

void EpollDispatcher::collect(const epoll_event& event) {
  const int fd = event.data.fd;
  const uint32_t e = event.events;
  if (fd == wake_) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
    // Cleared after the read: a wake-up from now on writes again, and one that came
    // in between is for events the next pass sends anyway.
    woken_.store(false);
    return;
  }
  if (fd == timer_) {
    uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(timer_, &expirations, sizeof expirations);
    timerArmedNs_ = TimerGrid::kNone;  // spent
    return;
  }
  const auto it = watches_.find(fd);
  if (it == watches_.end()) return;
  const Watch& w = it->second;
  // epoll reports these two unasked. A hang-up alone goes to the reader, to the writer only when
  // there is no reader, and to the exception notifier only when there is neither; an error goes to
  // reader and writer alike.
  const bool broken = e & (EPOLLHUP | EPOLLERR);
  if (w.read && (e & EPOLLIN || broken)) pending_.push_back(w.read);
  if (w.write && (e & EPOLLOUT || (e & EPOLLERR) || (broken && !w.read)))
    pending_.push_back(w.write);
  if (w.exception && (e & EPOLLPRI || (broken && !w.read && !w.write)))
    pending_.push_back(w.exception);
}

int EpollDispatcher::activateNotifiers() {
  int n = 0;
  // A notifier's handler may unregister (or delete) another one of this pass.
  for (size_t i = 0; i < pending_.size(); ++i) {
    QSocketNotifier* notifier = pending_[i];
    if (!notifier) continue;
    // Emptied before the handler runs: a handler that enters a nested event loop gets here again
    // with the same list, which must not send this notifier a second event.
    pending_[i] = nullptr;
    QEvent event(QEvent::SockAct);
    QCoreApplication::sendEvent(notifier, &event);
    ++n;
  }
  pending_.clear();
  return n;
}

int EpollDispatcher::activateTimers() {
  int n = 0;
  const int64_t now = monotonicNowNs();
  timers_.beginPass();
  while (const auto due = timers_.takeDue(now)) {
    QTimerEvent event(due->id);
    QCoreApplication::sendEvent(due->object, &event);
    timers_.finished(due->id);
    ++n;
  }
  return n;
}

bool EpollDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
  interrupted_.store(false);
  QCoreApplication::sendPostedEvents();
  const bool timers = !(flags & QEventLoop::X11ExcludeTimers);
  const bool notifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
  // A posted event's handler may have called interrupt(), and so may a slot of aboutToBlock(),
  // hence the second look below. An interrupt that comes later still leaves the eventfd readable,
  // which ends the wait at once.
  bool wait = (flags & QEventLoop::WaitForMoreEvents) && !interrupted_.load();
  if (wait) emit aboutToBlock();
  if (interrupted_.load()) return false;
  if (timers) {
    armTimers();
    // A zero timer is due at every pass: no sleeping then.
    if (timers_.nextNs() <= monotonicNowNs()) wait = false;
  }
  epoll_event events[kBatch];
  int ready = epoll_wait(epoll_, events, kBatch, wait ? -1 : 0);
  if (ready < 0) ready = 0;  // a signal (EINTR): a pass without events
  emit awake();
  for (int i = 0; i < ready; ++i) collect(events[i]);
  if (interrupted_.load()) {
    pending_.clear();  // level-triggered: they are reported again
    return false;
  }
  // Notifiers excluded by the flags are dropped by the clear below; a descriptor that is still
  // ready is reported again at the next pass.
  int handled = notifiers ? activateNotifiers() : 0;
  pending_.clear();
  if (timers) handled += activateTimers();
  return handled > 0;
}

}  // namespace platform
