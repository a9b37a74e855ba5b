// What the tick driver's application-wide event filter costs an event while nothing is
// due: events sent to an object with the quiet driver running (its filter installed, a
// countdown toward a deadline far away, as the connected panel's watchdog is), against
// the same events with no driver, in the same run, rounds alternating. Not Google
// Benchmark: each figure is the median of its rounds, beside its reference.
// Run: build/release/bench/bench_event_filter [events per round]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "link/tick_driver.h"

namespace {

struct FarDeadline : zq::link::Tickable {
  int left = 1'000'000;
  void tick() override { --left; }
  int idleTicks() override { return left - 1; }
  void skipIdleTicks(int n) override { left -= n; }
};

struct Receiver : QObject {
  long long seen = 0;
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    ++seen;
    return true;
  }
};

// Nanoseconds an event takes to reach its receiver.
double nsPerEvent(Receiver& r, int events) {
  QEvent e(QEvent::User);
  QElapsedTimer t;
  t.start();
  for (int i = 0; i < events; ++i) QCoreApplication::sendEvent(&r, &e);
  return static_cast<double>(t.nsecsElapsed()) / events;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int events = argc > 1 ? std::atoi(argv[1]) : 2'000'000;
  Receiver r;
  FarDeadline target;
  zq::link::TickDriver driver(target, zq::link::TickScheduler::Mode::Quiet);
  std::vector<double> bare, filtered;
  for (int round = 0; round < 7; ++round) {
    bare.push_back(nsPerEvent(r, events));
    driver.start();
    QCoreApplication::processEvents();  // the driver plans; the program then runs on
    filtered.push_back(nsPerEvent(r, events));
    driver.stop();
  }
  const double b = median(bare), f = median(filtered);
  std::printf("event sent, no tick driver (reference)   %7.1f ns\n", b);
  std::printf("event sent, quiet tick driver running    %7.1f ns   %.2f x\n", f, f / b);
  return r.seen == 14LL * events ? 0 : 1;
}
