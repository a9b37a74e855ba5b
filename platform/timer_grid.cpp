/*
 * Keeps timers in an unsorted list and hands out the due ones singly. Within a pass opened by
 * beginPass(), takeDue() yields a due timer once; takeDue() and nextNs() then skip it until
 * finished().
 */
#include "platform/timer_grid.h"

#include <algorithm>

namespace platform {

namespace {
constexpr int64_t kNsPerMs = 1'000'000;
}

void TimerGrid::add(int id, qint64 intervalMs, Qt::TimerType type, QObject* object, int64_t nowNs) {
  const int64_t interval = std::max<qint64>(intervalMs, 0) * kNsPerMs;
  timers_.push_back({id, interval, type, object, nowNs, nowNs + interval});
}

bool TimerGrid::remove(int id) {
  const auto it =
      std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
  if (it == timers_.end()) return false;
  timers_.erase(it);
  return true;
}

bool TimerGrid::removeAll(QObject* object) {
  const auto gone = std::remove_if(timers_.begin(), timers_.end(),
                                   [object](const Timer& t) { return t.object == object; });
  const bool any = gone != timers_.end();
  timers_.erase(gone, timers_.end());
  return any;
}

QList<QAbstractEventDispatcher::TimerInfo> TimerGrid::of(QObject* object) const {
  QList<QAbstractEventDispatcher::TimerInfo> list;
  for (const Timer& t : timers_)
    if (t.object == object) list.append({t.id, static_cast<int>(t.intervalNs / kNsPerMs), t.type});
  return list;
}

int TimerGrid::remainingMs(int id, int64_t nowNs) const {
  // Rounded up: 0.2 ms left reads as 1, so a wait of that length does not end before the expiry.
  for (const Timer& t : timers_)
    if (t.id == id)
      return t.nextNs <= nowNs ? 0 : static_cast<int>((t.nextNs - nowNs + kNsPerMs - 1) / kNsPerMs);
  return -1;
}

int64_t TimerGrid::nextNs() const {
  int64_t next = kNone;
  for (const Timer& t : timers_)
    if (!t.firing) next = std::min(next, t.nextNs);
  return next;
}

std::optional<TimerGrid::Due> TimerGrid::takeDue(int64_t nowNs) {
  for (Timer& t : timers_) {
    // Without the pass check, a zero-interval timer, due again at once, could be taken endlessly
    // in one pass.
    if (t.firing || t.pass == pass_ || t.nextNs > nowNs) continue;
    t.pass = pass_;
    t.firing = true;
    // Zero would divide by zero below. Otherwise, with start 0, interval 10 ms and now 37, the
    // next expiry is (3 + 1) × 10 = 40.
    if (t.intervalNs == 0)
      t.nextNs = nowNs;
    else
      t.nextNs = t.startNs + ((nowNs - t.startNs) / t.intervalNs + 1) * t.intervalNs;
    return Due{t.id, t.object};
  }
  return std::nullopt;
}

// An id removed during its own event matches nothing here.
void TimerGrid::finished(int id) {
  for (Timer& t : timers_)
    if (t.id == id) t.firing = false;
}

}  // namespace platform
