// The epoll dispatcher: its timers' grid on a clock the test moves, and the dispatcher
// on a thread of its own: posted events, socket notifiers (one unregistered by
// another's handler), a 1 ms QTimer, wakeUp() ending a wait, interrupt() ending the
// thread's loop, and awake() before anything a wait returned for.
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <memory>

#include "platform/epoll_dispatcher.h"
#include "platform/timer_grid.h"

using platform::EpollDispatcher;
using platform::TimerGrid;

namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int kWait = 10000;  // only against a hang

// A thread whose loop runs on the epoll dispatcher, and a way to run code there.
struct EpollThread {
  QThread thread;
  EpollDispatcher* dispatcher = new EpollDispatcher;
  std::unique_ptr<QObject> context = std::make_unique<QObject>();
  EpollThread() {
    thread.setEventDispatcher(dispatcher);
    context->moveToThread(&thread);
    thread.start();
  }
  ~EpollThread() {
    if (thread.isRunning()) run([this] { context.reset(); });
    thread.quit();
    thread.wait();
  }
  template <typename F>
  void run(F f) {
    QMetaObject::invokeMethod(context.get(), f, Qt::BlockingQueuedConnection);
  }
};

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { QVERIFY(pipe2(fd, O_NONBLOCK | O_CLOEXEC) == 0); }
  ~Pipe() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  void put() { QCOMPARE(::write(fd[1], "x", 1), 1); }
  void drain() {
    char buffer[64];
    while (::read(fd[0], buffer, sizeof buffer) > 0) {
    }
  }
};

}  // namespace

class TestEpollDispatcher : public QObject {
  Q_OBJECT

 private slots:
  // A repeating timer keeps to the grid of its start whatever the delivery's delay; a
  // late one comes once, not in a burst; a zero timer is due at every pass, once.
  void timersKeepTheirGrid() {
    TimerGrid grid;
    QObject a, b;
    grid.add(1, 1, Qt::PreciseTimer, &a, 100);   // grid 100 + k ms
    grid.add(2, 0, Qt::CoarseTimer, &b, 100);    // every pass
    grid.add(3, 10, Qt::PreciseTimer, &a, 400);  // grid 400 + 10k ms
    QCOMPARE(grid.nextNs(), 100);                // the zero timer
    struct Step {
      int64_t at;
      QList<int> fired;
      int64_t next;  // the earliest expiry afterwards, ignoring the zero timer
    };
    const QList<Step> steps = {
        {100 + kMs - 1, {2}, 100 + kMs},               // the 1 ms timer not yet due
        {100 + kMs + 300'000, {1, 2}, 100 + 2 * kMs},  // delivered late: the grid holds
        {100 + 7 * kMs + 5, {1, 2}, 100 + 8 * kMs},    // 5 expiries missed: one event
        {400 + 10 * kMs, {1, 2, 3}, 100 + 11 * kMs},
    };
    for (const Step& s : steps) {
      grid.beginPass();
      QList<int> fired;
      while (const auto due = grid.takeDue(s.at)) {
        fired << due->id;
        grid.finished(due->id);
      }
      std::sort(fired.begin(), fired.end());
      QCOMPARE(fired, s.fired);
      grid.remove(2);
      QCOMPARE(grid.nextNs(), s.next);
      grid.add(2, 0, Qt::CoarseTimer, &b, s.at);
    }
    QCOMPARE(grid.remainingMs(3, 400 + 10 * kMs + 1), 10);
    QCOMPARE(grid.remainingMs(9, 0), -1);
    QCOMPARE(grid.of(&a).size(), 2);
    QVERIFY(grid.removeAll(&a));
    QVERIFY(grid.of(&a).isEmpty());
  }

  // A timer inside its own timer event (a nested loop in the handler) does not fire
  // again there, and its expiry does not count for the next wait.
  void aFiringTimerWaitsForItsEvent() {
    TimerGrid grid;
    QObject a;
    grid.add(1, 1, Qt::PreciseTimer, &a, 0);
    grid.beginPass();
    QVERIFY(grid.takeDue(kMs));
    QCOMPARE(grid.nextNs(), TimerGrid::kNone);
    grid.beginPass();
    QVERIFY(!grid.takeDue(5 * kMs));
    grid.finished(1);
    QCOMPARE(grid.nextNs(), 2 * kMs);
  }

  void postedEventsAndTimersRunOnTheThread() {
    EpollThread t;
    std::atomic<QThread*> ranOn{nullptr};
    QMetaObject::invokeMethod(t.context.get(), [&] { ranOn = QThread::currentThread(); });
    QTRY_VERIFY_WITH_TIMEOUT(ranOn.load() != nullptr, kWait);
    QCOMPARE(ranOn.load(), &t.thread);
    // A 1 ms timer fires again and again; a single shot once.
    std::atomic<int> ticks{0}, shots{0};
    std::unique_ptr<QTimer> timer;
    t.run([&] {
      timer = std::make_unique<QTimer>();
      timer->setTimerType(Qt::PreciseTimer);
      QObject::connect(timer.get(), &QTimer::timeout, [&] { ++ticks; });
      timer->start(1);
      QTimer::singleShot(2, t.context.get(), [&] { ++shots; });
    });
    QTRY_VERIFY_WITH_TIMEOUT(ticks.load() >= 20 && shots.load() == 1, kWait);
    int remaining = -2;
    t.run([&] {
      remaining = timer->remainingTime();
      timer.reset();
    });
    QVERIFY(remaining >= 0 && remaining <= 1);
    QCOMPARE(shots.load(), 1);
  }

  // Readiness reaches the notifier; awake() comes first after the wait; a handler
  // deleting another pass's notifier keeps that one from being activated.
  void socketNotifiers() {
    Pipe first, second;
    QStringList seen;  // touched on the thread only
    std::unique_ptr<QSocketNotifier> a, b;
    EpollThread t;
    t.run([&] {
      QObject::connect(t.dispatcher, &QAbstractEventDispatcher::aboutToBlock, t.context.get(),
                       [&] { seen << QStringLiteral("block"); });
      QObject::connect(t.dispatcher, &QAbstractEventDispatcher::awake, t.context.get(),
                       [&] { seen << QStringLiteral("awake"); });
      a = std::make_unique<QSocketNotifier>(first.fd[0], QSocketNotifier::Read);
      b = std::make_unique<QSocketNotifier>(second.fd[0], QSocketNotifier::Read);
      QObject::connect(a.get(), &QSocketNotifier::activated, [&] {
        seen << QStringLiteral("a");
        first.drain();
        b.reset();
      });
      QObject::connect(b.get(), &QSocketNotifier::activated, [&] {
        seen << QStringLiteral("b");
        second.drain();
      });
    });
    second.put();
    auto seenThere = [&](const QString& what) {
      bool got = false;
      t.run([&] { got = seen.contains(what); });
      return got;
    };
    QTRY_VERIFY_WITH_TIMEOUT(seenThere(QStringLiteral("b")), kWait);
    // Both readable in one wait: whichever comes first, b is not activated after a
    // deleted it.
    t.run([&] { seen.clear(); });
    second.put();
    first.put();
    QTRY_VERIFY_WITH_TIMEOUT(seenThere(QStringLiteral("a")), kWait);
    t.run([&] {
      // Each activation follows an awake() after the last wait began.
      bool awake = false;
      for (const QString& s : seen) {
        if (s == QLatin1String("block")) awake = false;
        if (s == QLatin1String("awake")) awake = true;
        if (s == QLatin1String("a") || s == QLatin1String("b")) QVERIFY(awake);
      }
      QVERIFY(!b);
      a.reset();
      t.dispatcher->disconnect(t.context.get());
    });
  }

  // wakeUp() from another thread ends a wait with nothing else to do.
  void wakeUpEndsTheWait() {
    auto* dispatcher = new EpollDispatcher;
    std::atomic<bool> blocking{false}, returned{false};
    QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [&] { blocking = true; },
        Qt::DirectConnection);
    std::unique_ptr<QThread> thread(QThread::create([&] {
      dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
      returned = true;
    }));
    thread->setEventDispatcher(dispatcher);
    thread->start();
    QTRY_VERIFY_WITH_TIMEOUT(blocking.load(), kWait);
    QVERIFY(!returned.load());
    dispatcher->wakeUp();
    QVERIFY(thread->wait(kWait));
    QVERIFY(returned.load());
  }

  // QThread::quit() interrupts the loop's wait.
  void interruptEndsTheLoop() {
    auto t = std::make_unique<EpollThread>();
    t->run([] {});
    t->thread.quit();
    QVERIFY(t->thread.wait(kWait));
  }
};

QTEST_GUILESS_MAIN(TestEpollDispatcher)
#include "test_epoll_dispatcher.moc"
