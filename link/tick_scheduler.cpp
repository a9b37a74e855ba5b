#include "link/tick_scheduler.h"

#include <algorithm>

namespace zq::link {

void TickScheduler::start() {
  target_.setBeforeChange([this, alive = alive_] {
    if (*alive) catchUp();
  });
  started_ = true;
  originNs_ = clock_.nowNs();
  lastGrid_ = 0;
}

int64_t TickScheduler::gridIndex(int64_t nowNs) const {
  if (nowNs < originNs_) return 0;
  return (nowNs - originNs_) / kTickNs;
}

void TickScheduler::catchUp() {
  if (!started_ || running_ || mode_ != Mode::Quiet) return;
  const int64_t due = gridIndex(clock_.nowNs()) - lastGrid_;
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
  // The tick holds the link while it runs (a message box it opened, a long repaint):
  // of the ticks that fell due meanwhile only the last one runs, late.
  const int64_t grid = gridIndex(clock_.nowNs());
  if (grid > lastGrid_ + 1) {
    dropped_ += grid - lastGrid_ - 1;
    lastGrid_ = grid - 1;
  }
}

int64_t TickScheduler::nextWakeNs() {
  if (!started_ || running_) return kNever;
  int64_t ahead = 1;
  if (mode_ == Mode::Quiet) {
    const int idle = target_.idleTicks();
    if (idle == Tickable::kNoDeadline) return kNever;
    ahead += std::max(idle, 0);
  }
  return originNs_ + (lastGrid_ + ahead) * kTickNs;
}

}  // namespace zq::link
