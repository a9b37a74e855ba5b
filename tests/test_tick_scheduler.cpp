// The tick scheduler on a clock the test moves: ticks on a grid of real milliseconds,
// no burst after a hold-up, nothing run inside a running tick, the quiet mode's
// sleeping to the next deadline with exact accounting of the ticks slept through, and
// a hold-up costing one tick in the quiet mode too.
#include <QtTest>
#include <functional>

#include "link/tick_group.h"
#include "link/tick_scheduler.h"

using zq::link::Tickable;
using zq::link::TickScheduler;

namespace {

constexpr int64_t kMs = TickScheduler::kTickNs;

struct FakeClock : zq::link::Clock {
  int64_t now = 0;
  int64_t nowNs() override { return now; }
};

// A countdown that acts when it reaches 0, like the watchdog; every tick that runs and
// every skip is recorded with the count it left.
struct Countdown : Tickable {
  int count = 0;         // 0 = off
  QList<int> acted;      // the tick number (run or skipped ticks counted) of each action
  QList<int> actedAtMs;  // the clock's millisecond of each action
  std::function<int64_t()> now = [] { return int64_t(0); };
  int ticksSeen = 0;
  int ticksRun = 0;
  std::function<void()> duringTick;
  // Like the watchdog, a reception restarts the count, at the tick that sees it, after
  // the count-down: one on the line unread, one in the receive buffer.
  bool onTheLine = false;
  bool received = false;
  int restartAt = 0;

  void tick() override {
    ++ticksSeen;
    ++ticksRun;
    if (duringTick) duringTick();
    if (count != 0 && --count == 0) {
      acted << ticksSeen;
      actedAtMs << static_cast<int>(now() / kMs);
    }
    if (received) count = restartAt;
    received = false;
  }
  bool receiveWaiting() override {
    received = received || onTheLine;
    const bool came = onTheLine;
    onTheLine = false;
    return came;
  }
  // A change from outside a tick, as a send is.
  void restart(int n) {
    beforeChange();
    count = n;
  }
  int idleTicks() override {
    if (received) return 0;
    return count == 0 ? kNoDeadline : count - 1;
  }
  void skipIdleTicks(int n) override {
    QVERIFY(n > 0 && n <= idleTicks());
    count -= n;
    ticksSeen += n;
  }
};

// A scheduler on a clock that the test sets; the program sleeps between the events
// and wake-ups the test gives, as when it waits in its event loop.
struct Fixture {
  FakeClock clock;
  TickScheduler s;
  Fixture(Tickable& target, TickScheduler::Mode mode, int64_t origin = 0) : s(target, clock, mode) {
    clock.now = origin;
    s.start();
    s.sleep();
  }
  void wake(int64_t at) {
    clock.now = at;
    s.wake();
    s.sleep();
  }
  void catchUp(int64_t at) {
    clock.now = at;
    s.catchUp();
    s.sleep();
  }
  // An event at `at` whose handler keeps the program busy until `until`.
  void busy(int64_t at, int64_t until) {
    clock.now = at;
    s.catchUp();
    clock.now = until;
    s.catchUp();
    s.sleep();
  }
  // Wakes the scheduler whenever it asks, up to `until`; returns the number of wake-ups.
  int runUntil(int64_t until) {
    int wakes = 0;
    for (int64_t at = s.nextWakeNs(); at <= until; at = s.nextWakeNs()) {
      wake(at);
      ++wakes;
    }
    return wakes;
  }
};

}  // namespace

class TickSchedulerTest : public QObject {
  Q_OBJECT

 private slots:
  // A countdown started from outside any event (no catch-up before it, as a test that
  // calls a handler directly does): the ticks slept through until then are accounted
  // before the change, so the countdown runs its full length from the moment it starts.
  void aChangeOutsideAnEventCountsFromItsMoment() {
    Countdown c;
    c.count = 1000;  // a long countdown under way, as the watchdog's
    Fixture x(c, TickScheduler::Mode::Quiet);
    x.clock.now = 30 * kMs + kMs / 2;
    c.restart(50);
    x.s.sleep();
    x.runUntil(200 * kMs);
    QCOMPARE(c.acted, QList<int>{80});
  }

  // However late within its millisecond a wake-up comes, every grid point gets one tick.
  void everyTickKeepsTheGrid() {
    Countdown c;
    const int64_t origin = 7 * kMs + 123;  // any origin
    Fixture x(c, TickScheduler::Mode::EveryTick, origin);
    TickScheduler& s = x.s;
    QCOMPARE(s.nextWakeNs(), origin + kMs);
    for (int m = 1; m <= 1000; ++m) {
      const int64_t lateness = (m * 7919) % (kMs - 1);  // 0 .. 0.999 ms
      x.wake(origin + m * kMs + lateness);
      x.wake(origin + m * kMs + lateness);  // a second wake-up in the same ms runs nothing
    }
    QCOMPARE(c.ticksRun, 1000);
    QCOMPARE(s.ticks(), int64_t(1000));
    QCOMPARE(s.ticksDropped(), int64_t(0));
    x.wake(origin + 1000 * kMs + kMs - 1);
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
    Fixture x(c, TickScheduler::Mode(mode));
    TickScheduler& s = x.s;
    x.wake(1 * kMs);
    x.wake(12 * kMs + kMs / 2);  // a slow repaint held the loop for 11 ms
    QCOMPARE(c.ticksRun, 2);
    QCOMPARE(s.ticksDropped(), int64_t(10));
    QCOMPARE(s.nextWakeNs(), 13 * kMs);
    x.wake(13 * kMs);
    QCOMPARE(c.ticksRun, 3);
  }

  // Nothing runs while the tick runs (its message box is up, nested event loops wake
  // the scheduler); of the ticks due when it returns only the last runs, late.
  void noTickInsideATick() {
    Countdown c;
    Fixture x(c, TickScheduler::Mode::Quiet);
    TickScheduler& s = x.s;
    c.count = 1;  // acts at the first tick
    int nested = 0;
    c.duringTick = [&] {
      if (c.ticksRun != 1) return;
      for (int m = 2; m <= 300; ++m) {
        x.catchUp(m * kMs);
        x.wake(m * kMs);
        nested += s.inTick();
        QCOMPARE(s.nextWakeNs(), TickScheduler::kNever);
      }
    };
    x.wake(1 * kMs);
    QCOMPARE(nested, 299);
    QCOMPARE(c.ticksRun, 1);
    QCOMPARE(s.ticksDropped(), int64_t(298));
    QCOMPARE(s.ticks(), int64_t(2));                  // tick 300, the late one, counts
    QCOMPARE(s.nextWakeNs(), TickScheduler::kNever);  // nothing counts down any more
    QCOMPARE(c.acted, QList<int>{1});
  }

  // Quiet: one wake-up at the deadline, the count there exact; a catch-up in between
  // (bytes arriving, the user acting) leaves the count as running the ticks would.
  void quietSleepsToTheDeadline() {
    Countdown c;
    c.count = 500;
    Fixture x(c, TickScheduler::Mode::Quiet);
    TickScheduler& s = x.s;
    QCOMPARE(s.nextWakeNs(), 500 * kMs);
    x.catchUp(250 * kMs + kMs / 2);
    QCOMPARE(c.count, 250);  // ticks 1..250 are accounted, tick 251 is not due
    QCOMPARE(s.ticks(), int64_t(250));
    QCOMPARE(x.runUntil(2000 * kMs), 1);
    QCOMPARE(c.acted, QList<int>{500});
    QCOMPARE(c.ticksRun, 1);
    x.catchUp(2000 * kMs);
    QCOMPARE(s.ticks(), int64_t(2000));  // ticks without a countdown pass all the same
  }

  // A catch-up never runs the tick that acts, however late it comes: that tick is the
  // wake-up's, and it runs once, late, with the ticks past it dropped.
  void lateWakeUpActsOnce() {
    Countdown c;
    c.count = 10;
    Fixture x(c, TickScheduler::Mode::Quiet);
    TickScheduler& s = x.s;
    x.catchUp(30 * kMs);
    QCOMPARE(c.count, 1);
    QVERIFY(c.acted.isEmpty());
    QCOMPARE(s.nextWakeNs(), 30 * kMs);  // due: the timer fires at once
    x.wake(30 * kMs);
    QCOMPARE(c.acted, QList<int>{10});
    QCOMPARE(c.ticksRun, 1);
    QCOMPARE(s.ticksDropped(), int64_t(20));
  }

  // A countdown of 500 like the watchdog's, started at 0 with the program asleep. A
  // handler busy from 100.5 ms, or the program woken late for the wake-up it planned at
  // 500: the hold-up costs one tick, as with a plain timer, and a reception that waited
  // on the line meanwhile reaches the tick before the countdown may end.
  void holdUpCostsOneTick_data() {
    QTest::addColumn<bool>("busy");  // otherwise asleep and woken late
    QTest::addColumn<int>("untilMs");
    QTest::addColumn<bool>("received");
    QTest::addColumn<int>("actsAtMs");
    // 400 left at 100; one tick for the hold-up, 399 after it
    QTest::newRow("busy 300 ms") << true << 400 << false << 799;
    QTest::newRow("busy 600 ms, past the planned wake-up") << true << 700 << false << 1099;
    // the hold-up's tick takes the reception and restarts the count
    QTest::newRow("busy 300 ms, a reception meanwhile") << true << 400 << true << 900;
    // slept until the wake-up planned at 500: the count ends in the late tick
    QTest::newRow("woken 50 ms late") << false << 550 << false << 550;
    QTest::newRow("woken 50 ms late, a reception meanwhile") << false << 550 << true << 1050;
  }
  void holdUpCostsOneTick() {
    QFETCH(bool, busy);
    QFETCH(int, untilMs);
    QFETCH(bool, received);
    QFETCH(int, actsAtMs);
    Countdown c;
    c.count = 500;
    c.restartAt = 500;
    Fixture x(c, TickScheduler::Mode::Quiet);
    c.now = [&] { return x.clock.now; };
    c.onTheLine = received;
    if (busy) {
      x.busy(100 * kMs + kMs / 2, untilMs * kMs + kMs / 2);
    } else {
      QCOMPARE(x.s.nextWakeNs(), 500 * kMs);
      x.wake(untilMs * kMs);
    }
    x.runUntil(2000 * kMs);
    QCOMPARE(c.actedAtMs, QList<int>{actsAtMs});
  }

  // Several countdowns in one group on one scheduler act at the very ticks and times
  // each acts at on a scheduler of its own, through a change from outside, a hold-up and
  // a reception waiting meanwhile; the group wakes only for what some member needs.
  void groupActsAsEachAlone_data() {
    QTest::addColumn<QList<int>>("counts");  // 0: off
    QTest::addColumn<bool>("restart");       // the first restarted to 50 at 30.5 ms
    QTest::addColumn<bool>("holdUp");        // busy from 100.5 to 400.5 ms
    QTest::addColumn<bool>("received");      // the last one has a reception waiting then
    QTest::newRow("different deadlines") << QList<int>{7, 500, 0, 120} << false << false << false;
    QTest::newRow("the same deadline") << QList<int>{40, 40} << false << false << false;
    QTest::newRow("a change from outside") << QList<int>{1000, 60} << true << false << false;
    // (A wake-up one member planned before the hold-up began would make the hold-up
    // start there for all: the group is one program's timer, as the panel's is.)
    QTest::newRow("a hold-up") << QList<int>{500, 250, 190, 0} << false << true << false;
    QTest::newRow("a hold-up, a reception meanwhile")
        << QList<int>{500, 480} << false << true << true;
  }
  void groupActsAsEachAlone() {
    QFETCH(QList<int>, counts);
    QFETCH(bool, restart);
    QFETCH(bool, holdUp);
    QFETCH(bool, received);
    // `restarted`: the member changed from outside, when the row asks for it.
    auto scenario = [&](Fixture& x, const QList<Countdown*>& members, Countdown* restarted) {
      for (Countdown* m : members) m->now = [&x] { return x.clock.now; };
      if (restart && restarted) {
        x.clock.now = 30 * kMs + kMs / 2;
        restarted->restart(50);
        x.s.sleep();
      }
      if (holdUp) x.busy(100 * kMs + kMs / 2, 400 * kMs + kMs / 2);
      x.runUntil(2000 * kMs);
      x.catchUp(2000 * kMs);
    };
    std::vector<Countdown> alone(counts.size()), grouped(counts.size());
    for (auto* list : {&alone, &grouped}) {
      for (qsizetype i = 0; i < counts.size(); ++i) {
        (*list)[i].count = counts[i];
        (*list)[i].restartAt = 300;
      }
      list->back().onTheLine = received;
    }
    for (qsizetype i = 0; i < counts.size(); ++i) {
      Fixture x(alone[i], TickScheduler::Mode::Quiet);
      scenario(x, {&alone[i]}, i == 0 ? &alone[0] : nullptr);
    }
    zq::link::TickGroup group;
    QList<Countdown*> members;
    for (Countdown& c : grouped) {
      group.add(c);
      members << &c;
    }
    Fixture x(group, TickScheduler::Mode::Quiet);
    scenario(x, members, &grouped[0]);
    int acting = 0;
    for (qsizetype i = 0; i < counts.size(); ++i) {
      QCOMPARE(grouped[i].actedAtMs, alone[i].actedAtMs);
      QCOMPARE(grouped[i].acted, alone[i].acted);
      QCOMPARE(grouped[i].ticksSeen, alone[i].ticksSeen);
      acting += static_cast<int>(alone[i].ticksRun);
    }
    QVERIFY(x.s.ticksRun() <= acting);  // no tick runs that no member needed
  }

  // Every tick mode never skips: a catch-up does nothing.
  void everyTickNeverSkips() {
    Countdown c;
    Fixture x(c, TickScheduler::Mode::EveryTick);
    c.count = 100;
    x.catchUp(50 * kMs);
    QCOMPARE(c.count, 100);
    QCOMPARE(x.runUntil(100 * kMs), 100);
    QCOMPARE(c.acted, QList<int>{100});
  }
};

QTEST_APPLESS_MAIN(TickSchedulerTest)
#include "test_tick_scheduler.moc"
