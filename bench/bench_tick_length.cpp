// How long counted waits last in real time, and what a port scan costs. Not Google
// Benchmark: each figure is a wait on the real clock, repeated, beside its reference
// measured in the same run.
//   - 50 and 500 ticks: the panel's tick driver (every tick, and quiet, where the wait
//     is one sleep to its deadline) against a 1 ms Qt::PreciseTimer counting timeouts.
//   - the port scan: trying COM 1..16 of the standard map as the panel's scan does (a
//     probe of each number), with no port open and with COM 1 open on a
//     pseudo-terminal (kept open, asked only whether it is still there), against
//     QSerialPort::open of the same devices.
// Run: build/release/bench/bench_tick_length [repeats]
#include <pty.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "link/tick_driver.h"
#include "platform/port_map.h"
#include "platform/qt_serial_port.h"

namespace {

using zq::link::TickScheduler;

struct Stats {
  double mean = 0, min = 0, max = 0;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  Stats s;
  for (double x : v) s.mean += x;
  s.mean /= static_cast<double>(v.size());
  s.min = v.front();
  s.max = v.back();
  return s;
}

// Counts ticks until `target`, then stops the loop.
struct Counter : zq::link::Tickable {
  int left = 0;
  QEventLoop* loop = nullptr;
  void tick() override {
    if (left > 0 && --left == 0) loop->quit();
  }
  int idleTicks() override { return left > 0 ? left - 1 : kNoDeadline; }
  void skipIdleTicks(int n) override { left -= n; }
};

double driverWait(int ticks, TickScheduler::Mode mode) {
  Counter c;
  QEventLoop loop;
  c.loop = &loop;
  c.left = ticks;
  zq::link::TickDriver driver(c, mode);
  QElapsedTimer t;
  t.start();
  driver.start();
  loop.exec();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

double qtimerWait(int ticks) {
  QEventLoop loop;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(1);
  int left = ticks;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (--left == 0) loop.quit();
  });
  QElapsedTimer t;
  t.start();
  timer.start();
  loop.exec();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

// The scan's work on the port: a probe of each number, the open port (if any) kept.
double scanPanelPort(platform::QtSerialPort& port) {
  QElapsedTimer t;
  t.start();
  int usable = 0;
  for (int n = 1; n <= platform::PortMap::kPorts; ++n)
    if (port.probe(n) == platform::OpenFailure::None) ++usable;
  const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
  if (port.isOpen() && usable == 0) std::printf("the open port was not listed\n");
  return ms;
}

double scanPanelPort() {
  platform::QtSerialPort port(platform::PortMap::standard());
  return scanPanelPort(port);
}

// COM 1 is the slave end of a pseudo-terminal, opened; COM 2..16 are the standard
// map's COM 2..16.
double rescanWithOpenPort(const QString& slavePath) {
  const platform::PortMap standard = platform::PortMap::standard();
  QStringList paths{slavePath};
  for (int n = 2; n <= platform::PortMap::kPorts; ++n) paths << standard.devicePath(n);
  platform::QtSerialPort port(platform::PortMap::fromList(paths.join(QLatin1Char(':'))));
  port.setPortNumber(1);
  if (!port.open()) return -1;
  return scanPanelPort(port);
}

double scanQSerialPort() {
  const platform::PortMap map = platform::PortMap::standard();
  QSerialPort port;
  QElapsedTimer t;
  t.start();
  for (int n = 1; n <= platform::PortMap::kPorts; ++n) {
    port.setPortName(map.devicePath(n));
    if (port.open(QIODevice::ReadWrite)) port.close();
  }
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

void row(const char* what, const Stats& s, double reference) {
  std::printf("%-44s %8.3f %8.3f %8.3f   %6.3f\n", what, s.mean, s.min, s.max, s.mean / reference);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::printf("%d repeats; times in ms (mean, min, max); last column: mean / reference\n\n",
              repeats);
  for (int ticks : {50, 500}) {
    std::vector<double> qt, every, quiet;
    for (int i = 0; i < repeats; ++i) {  // interleaved, so that load hits all alike
      qt.push_back(qtimerWait(ticks));
      every.push_back(driverWait(ticks, TickScheduler::Mode::EveryTick));
      quiet.push_back(driverWait(ticks, TickScheduler::Mode::Quiet));
    }
    std::printf("%d ticks (nominal %d ms)%*s mean      min      max    ratio\n", ticks, ticks,
                ticks == 50 ? 19 : 17, "");
    const Stats ref = stats(qt);
    row("  reference: QTimer 1 ms, PreciseTimer", ref, ref.mean);
    row("  tick driver, every tick", stats(every), ref.mean);
    row("  tick driver, quiet (sleeps to the deadline)", stats(quiet), ref.mean);
    std::printf("  nominal / reference: %.3f\n\n", ticks / ref.mean);
  }
  int master = -1, slave = -1;
  char slaveName[64] = {};
  if (::openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) {
    std::printf("no pseudo-terminal\n");
    return 1;
  }
  std::vector<double> panel, plain, kept;
  for (int i = 0; i < repeats; ++i) {
    plain.push_back(scanQSerialPort());
    panel.push_back(scanPanelPort());
    kept.push_back(rescanWithOpenPort(QString::fromLocal8Bit(slaveName)));
  }
  ::close(slave);
  ::close(master);
  std::printf("port scan, COM 1..16 of the standard map      mean      min      max    ratio\n");
  const Stats ref = stats(plain);
  row("  reference: QSerialPort::open of each device", ref, ref.mean);
  row("  the panel's scan, no port open", stats(panel), ref.mean);
  row("  the panel's rescan, COM 1 (a pty) kept open", stats(kept), ref.mean);
  return 0;
}
