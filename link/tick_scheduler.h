#pragma once
// When the link's tick runs. Ticks lie on a grid of real milliseconds from a monotonic
// clock, so that counted waits (50 ticks for an acknowledgement, 500 for the watchdog)
// last that many milliseconds. While the tick has nothing to do but count down, the
// scheduler lets the program sleep until the next tick that can act, and then accounts
// for the ticks in between in one step, with the effect running them would have had.
// The clock is passed in (nanoseconds of a monotonic clock), so that tests move time.
//
// Only ticks that pass while the program sleeps, waiting for the wake-up it planned,
// are counted that way. Time past the planned wake-up, or spent busy (a long handler, a
// repaint, a stopped process), is a hold-up: as with a plain 1 ms timer, whose missed
// expirations come as one, the hold-up costs one tick. And bytes that arrived unseen
// during a hold-up are taken in before that tick, so that no countdown (the watchdog,
// the wait for an acknowledgement) ends while a reception waits unread.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

namespace zq::link {

// What the scheduler drives.
class Tickable {
 public:
  // idleTicks() when no counter runs towards anything the tick would do.
  static constexpr int kNoDeadline = std::numeric_limits<int>::max();

  virtual ~Tickable() = default;
  // One tick, all its stages.
  virtual void tick() = 0;
  // How many of the next ticks would do nothing but count down, assuming nothing
  // arrives and nobody acts meanwhile: 0 when the very next tick may act.
  virtual int idleTicks() = 0;
  // Accounts for n such ticks at once (0 < n <= idleTicks()), exactly as running them.
  virtual void skipIdleTicks(int n) = 0;
  // After a hold-up: takes in what arrived meanwhile and the event loop has not yet
  // handed over. True when anything came.
  virtual bool receiveWaiting() { return false; }

  // To be called before a counter is changed from outside a tick (a send, the blink
  // started): the scheduler first accounts the ticks slept through by then, with the
  // counts as they were. Inside an event the program has done so already; this serves
  // a caller that acts outside any event, as a test does.
  void beforeChange() {
    if (beforeChange_) beforeChange_();
  }
  void setBeforeChange(std::function<void()> hook) { beforeChange_ = std::move(hook); }

 private:
  std::function<void()> beforeChange_;
};

// Nanoseconds of a clock that never goes back.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowNs() = 0;
};

class TickScheduler {
 public:
  static constexpr int64_t kTickNs = 1'000'000;
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  // EveryTick runs a tick at every millisecond of the grid; Quiet sleeps through idle
  // ticks.
  enum class Mode { EveryTick, Quiet };

  TickScheduler(Tickable& target, Clock& clock, Mode mode)
      : target_(target), clock_(clock), mode_(mode) {}
  // The target may outlive the scheduler: its hook then does nothing.
  ~TickScheduler() { *alive_ = false; }
  TickScheduler(const TickScheduler&) = delete;
  TickScheduler& operator=(const TickScheduler&) = delete;

  // The grid starts now: tick 1 is due one millisecond later.
  void start();
  void stop() { started_ = false; }
  bool started() const { return started_; }
  Mode mode() const { return mode_; }

  // Something happened (bytes arrived, the user acts): the ticks due by now are
  // accounted first, so that whatever follows sees the counters as they are at this
  // moment: those slept through before the planned wake-up as idle ticks, a hold-up
  // as one tick. Does nothing while a tick runs.
  void catchUp();
  // The program is about to sleep until the wake-up returned (kNever: until something
  // happens); the next catch-up or wake-up ends the sleep.
  int64_t sleep();
  bool sleeping() const { return sleeping_; }
  // The wake-up asked for by nextWakeNs() came (or any later one): idle ticks due are
  // accounted, then one tick runs if one is still due. Ticks missed because the
  // program was held up are not run in a burst: the grid resumes from now. Nothing
  // runs while a tick runs (in a message box that the tick opened); of the ticks due
  // by the time it returns, only the last one runs, late, as a timer's would.
  void wake();
  // When the next wake-up is wanted: the time the next tick that may act is due, or
  // kNever when nothing counts down (or a tick is running).
  int64_t nextWakeNs();

  // Ticks accounted since start: run and skipped.
  int64_t ticks() const { return ticks_; }
  int64_t ticksRun() const { return ticksRun_; }
  // Ticks that were due while the program was held up and were never run.
  int64_t ticksDropped() const { return dropped_; }
  bool inTick() const { return running_; }

 private:
  static constexpr int64_t kNeverGrid = std::numeric_limits<int64_t>::max();

  int64_t gridIndex(int64_t nowNs) const;
  int64_t nextWakeGrid();
  // Idle ticks up to grid point `upTo`, as far as they only count down.
  void accountIdle(int64_t upTo);
  // The ticks due up to grid point `now` could not run: they cost one tick.
  void holdUp(int64_t now);
  void runTick();

  Tickable& target_;
  Clock& clock_;
  const Mode mode_;
  bool started_ = false;
  bool running_ = false;
  bool sleeping_ = false;
  int64_t planGrid_ = kNeverGrid;  // the grid point of the wake-up planned for the sleep
  int64_t originNs_ = 0;
  int64_t lastGrid_ = 0;  // the grid point of the last tick accounted or dropped
  int64_t ticks_ = 0;
  int64_t ticksRun_ = 0;
  int64_t dropped_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zq::link
