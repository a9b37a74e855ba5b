// Panels through a zq-hub against panels on the processor's own line, in one run.
//  - A change seen in a window's pixels: a slider moved in one window through the hub
//    until the other window on the hub has painted it, and a change on the processor's
//    own front panel until a window on the hub has painted it, each against the same
//    front-panel change until a window on a pseudo-terminal has painted it.
//  - `zq-ctl show` through hub:// (the hub answers from its state) against the same on
//    the pseudo-terminal (the processor's whole report).
// Medians and 90th percentiles, and each as a ratio to its reference.
// Run: build/release/bench/bench_panel_hub [changes] [shows]
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/ctl_shows.h"
#include "bench/statistics.h"
#include "bench_support.h"
#include "link/parameters.h"
#include "platform/port_factory.h"
#include "support/controls.h"
#include "support/fake_dialogs.h"
#include "support/program.h"
#include "support/wait_for.h"

namespace {

using bench::median;
using bench::percentile90;
using test::Program;

constexpr int kWaitMs = 10000;

// In the event loop, as the program waits (see tests/support/wait_for.h).
bool waitUntil(const std::function<bool()>& done, int ms = kWaitMs) {
  return waitInEventLoop(done, ms);
}

struct Window {
  std::unique_ptr<platform::SerialPort> port;
  platform::FakeDialogs dialogs;
  Form1 form;
  explicit Window(const QString& address)
      : port(platform::makeNumberedPort(platform::PortMap::single(address))), form(*port, dialogs) {
    bench::startWindow(form);
    form.MenuConnectClick();
  }
};

// Milliseconds from `change(value)` until `seen` has painted MusicEQ100Hz at that value,
// alternating between its two ends.
std::vector<double> changes(int count, const std::function<void(int)>& change, Window& seen) {
  std::vector<double> ms;
  auto* painted = slider(seen.form, wire::param::MusicEQ100Hz);
  for (int i = 0; i < count + 3; ++i) {
    const int value = i % 2 ? 0 : 20;
    QElapsedTimer clock;
    clock.start();
    change(value);
    if (!waitUntil([&] { return seen.form.SliderValue(wire::param::MusicEQ100Hz) == value; }))
      continue;
    painted->grab();  // its pixels
    if (i >= 3) ms.push_back(clock.nsecsElapsed() / 1e6);
    waitUntil([] { return false; }, 30);  // the line quiet again
  }
  return ms;
}

void row(const char* name, const std::vector<double>& v, double reference) {
  std::printf("%-44s %9.1f ms %9.1f ms %7.2f\n", name, median(v), percentile90(v),
              reference > 0 ? median(v) / reference : 0);
}

}  // namespace

int main(int argc, char** argv) {
  bench::offscreenUnlessAsked();
  QApplication app(argc, argv);
  const int changeCount = argc > 1 ? std::max(5, atoi(argv[1])) : 40;
  const int showCount = argc > 2 ? std::max(3, atoi(argv[2])) : 15;
  QTemporaryDir dir;
  const QString direct = dir.filePath(QStringLiteral("ttyDirect"));
  const QString owned = dir.filePath(QStringLiteral("ttyHub"));
  Program reference(QStringLiteral(ZQ_VPROC_PATH), {QStringLiteral("--link"), direct});
  Program room(QStringLiteral(ZQ_VPROC_PATH), {QStringLiteral("--link"), owned});
  if (reference.line(QRegularExpression(QStringLiteral("^(.+)\\n"))) != direct ||
      room.line(QRegularExpression(QStringLiteral("^(.+)\\n"))) != owned)
    return 1;
  Program hub(QStringLiteral(ZQ_HUB_PATH),
              {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
               QStringLiteral("--no-unix-socket"), QStringLiteral("--device"),
               QStringLiteral("hall=%1").arg(owned)});
  const QString port =
      hub.line(QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)/api/v1")));
  if (port.isEmpty()) {
    std::fprintf(stderr, "the hub did not start\n");
    return 1;
  }
  const QString hall = QStringLiteral("hub://127.0.0.1:%1/hall").arg(port);
  QThread::msleep(1000);  // the hub's own connect and report

  Window onPty(direct), a(hall), b(hall);
  if (!waitUntil(
          [&] { return onPty.form.Connected() && a.form.Connected() && b.form.Connected(); })) {
    for (const Window* w : {&onPty, &a, &b})
      for (const auto& m : w->dialogs.messages) std::fprintf(stderr, "%s\n", qPrintable(m.text));
    std::fprintf(stderr, "the windows did not connect\n");
    return 1;
  }
  auto frontPanel = [](Program& p) {
    return [&p](int value) { p.type(QStringLiteral("set MusicEQ100Hz %1").arg(value).toUtf8()); };
  };
  const std::vector<double> ref = changes(changeCount, frontPanel(reference), onPty);
  const std::vector<double> viaHub = changes(changeCount, frontPanel(room), b);
  auto* moved = slider(a.form, wire::param::MusicEQ100Hz);
  const std::vector<double> peer = changes(
      changeCount,
      [&](int value) { QTest::keyClick(moved, value == 20 ? Qt::Key_Home : Qt::Key_End); }, b);
  std::printf("%d changes, %d zq-ctl show each\n\n", changeCount, showCount);
  std::printf("%-44s %12s %12s %7s\n", "change to a window's pixels", "median", "p90", "ratio");
  const double r = median(ref);
  row("front panel -> window on the pty (reference)", ref, r);
  row("front panel -> window through the hub", viaHub, r);
  row("one window -> the other, through the hub", peer, r);
  for (Window* w : {&onPty, &a, &b}) {
    w->form.MenuExitClick();
    w->port->close();  // zq-ctl opens the pty next
  }

  const std::vector<double> showPty = bench::ctlShows(direct, showCount);
  const std::vector<double> showHub = bench::ctlShows(hall, showCount);
  std::printf("\n%-44s %12s %12s %7s\n", "zq-ctl show", "median", "p90", "ratio");
  row("on the pty (reference)", showPty, median(showPty));
  row("through hub://", showHub, median(showPty));
  return 0;
}
