// The tick scheduler on a clock the test moves: ticks on a grid of real milliseconds,
// no burst after a hold-up, nothing run inside a running tick, and the quiet mode's
// sleeping to the next deadline with exact accounting of the ticks slept through.
#include <QtTest>
#include <functional>

#include "link/tick_scheduler.h"

using zq::link::Tickable;
using zq::link::TickScheduler;

namespace {

constexpr int64_t kMs = TickScheduler::kTickNs;

// A countdown that acts when it reaches 0, like the watchdog; every tick that runs and
// every skip is recorded with the count it left.
struct Countdown : Tickable {
  int count = 0;     // 0 = off
  QList<int> acted;  // the tick number (run or skipped ticks counted) of each action
  int ticksSeen = 0;
  int ticksRun = 0;
  std::function<void()> duringTick;

  void tick() override {
    ++ticksSeen;
    ++ticksRun;
    if (duringTick) duringTick();
    if (count != 0 && --count == 0) acted << ticksSeen;
  }
  int idleTicks() override { return count == 0 ? kNoDeadline : count - 1; }
  void skipIdleTicks(int n) override {
    QVERIFY(n > 0 && n <= idleTicks());
    count -= n;
    ticksSeen += n;
  }
};

// Wakes the scheduler whenever it asks, up to `untilNs`; returns the number of wake-ups.
int runUntil(TickScheduler& s, int64_t untilNs) {
  int wakes = 0;
  for (int64_t at = s.nextWakeNs(); at <= untilNs; at = s.nextWakeNs()) {
    s.wake(at);
    ++wakes;
  }
  return wakes;
}

}  // namespace

class TickSchedulerTest : public QObject {
  Q_OBJECT

 private slots:
  // However late within its millisecond a wake-up comes, every grid point gets one tick.
  void everyTickKeepsTheGrid() {
    Countdown c;
    TickScheduler s(c, TickScheduler::Mode::EveryTick);
    s.start(7 * kMs + 123);  // any origin
    const int64_t origin = 7 * kMs + 123;
    QCOMPARE(s.nextWakeNs(), origin + kMs);
    for (int m = 1; m <= 1000; ++m) {
      const int64_t lateness = (m * 7919) % (kMs - 1);  // 0 .. 0.999 ms
      s.wake(origin + m * kMs + lateness);
      s.wake(origin + m * kMs + lateness);  // a second wake-up in the same ms runs nothing
    }
    QCOMPARE(c.ticksRun, 1000);
    QCOMPARE(s.ticks(), int64_t(1000));
    QCOMPARE(s.ticksDropped(), int64_t(0));
    s.wake(origin + 1000 * kMs + kMs - 1);
    QCOMPARE(c.ticksRun, 1000);  // tick 1001 is not due yet
  }

  // After a hold-up one tick runs, the missed ones are dropped, and the grid resumes.
  void holdUpResumesFromNow_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("every tick") << int(TickScheduler::Mode::EveryTick);
    QTest::newRow("quiet, something pending") << int(TickScheduler::Mode::Quiet);
  }
  void holdUpResumesFromNow() {
    QFETCH(int, mode);
    struct Busy : Countdown {
      int idleTicks() override { return 0; }  // a frame settling: every tick may act
    } c;
    TickScheduler s(c, TickScheduler::Mode(mode));
    s.start(0);
    s.wake(1 * kMs);
    s.wake(12 * kMs + kMs / 2);  // a slow repaint held the loop for 11 ms
    QCOMPARE(c.ticksRun, 2);
    QCOMPARE(s.ticksDropped(), int64_t(10));
    QCOMPARE(s.nextWakeNs(), 13 * kMs);
    s.wake(13 * kMs);
    QCOMPARE(c.ticksRun, 3);
  }

  // A wake-up that comes while the tick runs (its message box is up) runs nothing; the
  // ticks due meanwhile are dropped, not run when the box closes.
  void noTickInsideATick() {
    Countdown c;
    TickScheduler s(c, TickScheduler::Mode::Quiet);
    s.start(0);
    c.count = 1;  // acts at the first tick
    int nested = 0;
    c.duringTick = [&] {
      if (c.ticksRun != 1) return;
      for (int m = 2; m <= 300; ++m) {
        s.catchUp(m * kMs);
        s.wake(m * kMs);
        nested += s.inTick();
      }
    };
    s.wake(1 * kMs);
    QCOMPARE(nested, 299);
    QCOMPARE(c.ticksRun, 1);
    QCOMPARE(s.ticksDropped(), int64_t(299));
    QCOMPARE(s.nextWakeNs(), TickScheduler::kNever);  // nothing counts down any more
    QCOMPARE(c.acted, QList<int>{1});
  }

  // Quiet: one wake-up at the deadline, the count there exact; a catch-up in between
  // (bytes arriving, the user acting) leaves the count as running the ticks would.
  void quietSleepsToTheDeadline() {
    Countdown c;
    TickScheduler s(c, TickScheduler::Mode::Quiet);
    s.start(0);
    c.count = 500;
    QCOMPARE(s.nextWakeNs(), 500 * kMs);
    s.catchUp(250 * kMs + kMs / 2);
    QCOMPARE(c.count, 250);  // ticks 1..250 are accounted, tick 251 is not due
    QCOMPARE(s.ticks(), int64_t(250));
    QCOMPARE(runUntil(s, 2000 * kMs), 1);
    QCOMPARE(c.acted, QList<int>{500});
    QCOMPARE(c.ticksRun, 1);
    s.catchUp(2000 * kMs);
    QCOMPARE(s.ticks(), int64_t(2000));  // ticks without a countdown pass all the same
  }

  // A catch-up never runs the tick that acts, however late it comes: that tick is the
  // wake-up's, and it runs once, late, with the ticks past it dropped.
  void lateWakeUpActsOnce() {
    Countdown c;
    TickScheduler s(c, TickScheduler::Mode::Quiet);
    s.start(0);
    c.count = 10;
    s.catchUp(30 * kMs);
    QCOMPARE(c.count, 1);
    QVERIFY(c.acted.isEmpty());
    QCOMPARE(s.nextWakeNs(), 10 * kMs);  // already past: the timer fires at once
    s.wake(30 * kMs);
    QCOMPARE(c.acted, QList<int>{10});
    QCOMPARE(c.ticksRun, 1);
    QCOMPARE(s.ticksDropped(), int64_t(20));
  }

  // Every tick mode never skips: a catch-up does nothing.
  void everyTickNeverSkips() {
    Countdown c;
    TickScheduler s(c, TickScheduler::Mode::EveryTick);
    s.start(0);
    c.count = 100;
    s.catchUp(50 * kMs);
    QCOMPARE(c.count, 100);
    QCOMPARE(runUntil(s, 100 * kMs), 100);
    QCOMPARE(c.acted, QList<int>{100});
  }
};

QTEST_APPLESS_MAIN(TickSchedulerTest)
#include "test_tick_scheduler.moc"
