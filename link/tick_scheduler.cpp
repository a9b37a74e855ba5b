#include "link/tick_scheduler.h"

#include <algorithm>

namespace zq::link {

void TickScheduler::start() {
  target_.setBeforeChange([this, alive = alive_] {
    if (*alive) catchUp();
  });
  started_ = true;
  sleeping_ = false;
  originNs_ = clock_.nowNs();
  lastGrid_ = 0;
}

int64_t TickScheduler::gridIndex(int64_t nowNs) const {
  if (nowNs < originNs_) return 0;
  return (nowNs - originNs_) / kTickNs;
}

void TickScheduler::accountIdle(int64_t upTo) {
  const int64_t due = upTo - lastGrid_;
  if (due <= 0) return;
  const int idle = target_.idleTicks();
  if (idle <= 0) return;
  if (idle == Tickable::kNoDeadline) {
    // Nothing counts down: the ticks pass without a trace.
    lastGrid_ += due;
    ticks_ += due;
    return;
  }
  const int n = static_cast<int>(std::min<int64_t>(due, idle));
  target_.skipIdleTicks(n);
  lastGrid_ += n;
  ticks_ += n;
}

void TickScheduler::holdUp(int64_t now) {
  dropped_ += now - lastGrid_ - 1;
  lastGrid_ = now - 1;
  // The one tick: accounted here when it only counts down; otherwise it is due, and
  // the wake-up runs it, late, as a timer's would.
  accountIdle(now);
}

void TickScheduler::catchUp() {
  if (!started_ || running_ || mode_ != Mode::Quiet) return;
  const bool slept = sleeping_;
  sleeping_ = false;
  const int64_t now = gridIndex(clock_.nowNs());
  if (now <= lastGrid_) return;
  if (slept) {
    // Woken before the planned wake-up (something happened) or at it: every tick in
    // between was slept through.
    if (now <= planGrid_) {
      accountIdle(std::min(now, planGrid_ - 1));
      return;
    }
    // Woken late. The ticks before the planned wake-up were slept through; but what
    // arrived meanwhile must reach the reception stage before the countdown that the
    // wake-up was for ends: the last of them is then the hold-up's tick.
    accountIdle(planGrid_ - 2);
    if (!target_.receiveWaiting()) accountIdle(planGrid_ - 1);
    holdUp(now);
    return;
  }
  // Busy since the last account. One grid point passed: the timer's next tick, on time.
  if (now == lastGrid_ + 1) {
    accountIdle(now);
    return;
  }
  target_.receiveWaiting();
  holdUp(now);
}

int64_t TickScheduler::sleep() {
  catchUp();
  const int64_t at = nextWakeNs();
  if (started_ && !running_ && mode_ == Mode::Quiet) {
    sleeping_ = true;
    planGrid_ = nextWakeGrid();
  }
  return at;
}

void TickScheduler::wake() {
  if (!started_ || running_) return;
  catchUp();
  const int64_t grid = gridIndex(clock_.nowNs());
  if (grid <= lastGrid_) return;
  // One tick for the first grid point due; the rest were lost to a hold-up.
  dropped_ += grid - lastGrid_ - 1;
  lastGrid_ = grid;
  runTick();
}

void TickScheduler::runTick() {
  running_ = true;
  ++ticks_;
  ++ticksRun_;
  target_.tick();
  running_ = false;
  sleeping_ = false;
  // The tick holds the link while it runs (a message box it opened, a long repaint):
  // of the ticks that fell due meanwhile only the last one runs, late.
  const int64_t grid = gridIndex(clock_.nowNs());
  if (grid > lastGrid_ + 1) {
    dropped_ += grid - lastGrid_ - 1;
    lastGrid_ = grid - 1;
  }
}

int64_t TickScheduler::nextWakeGrid() {
  if (!started_ || running_) return kNeverGrid;
  int64_t ahead = 1;
  if (mode_ == Mode::Quiet) {
    const int idle = target_.idleTicks();
    if (idle == Tickable::kNoDeadline) return kNeverGrid;
    ahead += std::max(idle, 0);
  }
  return lastGrid_ + ahead;
}

int64_t TickScheduler::nextWakeNs() {
  const int64_t grid = nextWakeGrid();
  return grid == kNeverGrid ? kNever : originNs_ + grid * kTickNs;
}

}  // namespace zq::link
