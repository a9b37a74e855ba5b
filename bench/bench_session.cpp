// The processor session's queue. Two measurements:
//  - A setting change through the session's queue to its frame on the wire and its
//    acknowledgement taken, against the same through the bare link (SendCommand and
//    the tick), in CPU time per change; the ratio is the queue's cost.
//  - A slider dragged at 60 moves a second over a line with 30 ms each way (the
//    virtual processor behind a delaying line, on a simulated clock, so the figures do
//    not depend on the machine): frames sent, the processor's final value, and the
//    time from the last move until the processor holds it, for the session (which
//    sends the latest value waiting) and, as the reference, the window's way (every
//    move sent at once, replacing the command in flight).
// Run: build/release/bench/bench_session
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "link/frame.h"
#include "link/parameters.h"
#include "session/session.h"
#include "support/delayed_line.h"
#include "support/fake_panel_side.h"
#include "support/fake_serial_port.h"

namespace {

using namespace zq::session;
using namespace std::chrono_literals;
namespace param = wire::param;

const QByteArray kAck(1, '\xAA');

// A processor that acknowledges every command frame at once (the bytes wait for the
// next tick, as a line's would).
void answerCommands(platform::FakeSerialPort& port) {
  port.onWrite = [&port](const QByteArray& bytes) {
    if (bytes.size() == 4) port.receive(kAck);
  };
}

Request volume(int value) {
  Request r;
  r.parameter = param::MusicVolume;
  r.value = value;
  r.client = QStringLiteral("bench");
  return r;
}

// A session connected on the fake port: the connect acknowledged, the report's end.
void connectOn(platform::FakeSerialPort& port, Session& session) {
  session.open();
  session.Tick();  // the connect's acknowledgement
  port.onWrite = nullptr;
  port.receive(wire::frameBytes(param::MicEQ8kHz, 10));
  for (int i = 0; i < 3; ++i) session.Tick();
  answerCommands(port);
}

// A change asked of the session, written, acknowledged and ended; `each` runs it.
struct SessionRig {
  SessionRig() : session(port, noReconnect()) {
    port.open();
    answerCommands(port);
    connectOn(port, session);
  }
  static Options noReconnect() {
    Options o;
    o.reconnect = false;
    return o;
  }
  void each() {
    bool done = false;
    session.request(volume(v), [&done](Outcome) { done = true; });
    v = (v + 1) % 60;
    while (!done) session.Tick();
    port.writes.clear();
    port.unsent.clear();
  }
  platform::FakeSerialPort port;
  Session session;
  int v = 0;
};

// The same change sent on the bare link, the way the window sends it.
struct LinkRig {
  LinkRig() {
    port.open();
    answerCommands(port);
  }
  void each() {
    link.SendCommand(param::MusicVolume, v);
    v = (v + 1) % 60;
    while (link.CommandInFlight()) link.Tick();
    port.writes.clear();
    port.unsent.clear();
  }
  platform::FakeSerialPort port;
  FakePanelSide panel;
  zq::link::Link link{port, panel};
  int v = 0;
};

void BM_ChangeThroughSessionQueue(benchmark::State& state) {
  SessionRig rig;
  if (!rig.session.connected()) state.SkipWithError("not connected");
  for (auto _ : state) rig.each();
}
BENCHMARK(BM_ChangeThroughSessionQueue);

void BM_ChangeThroughBareLink(benchmark::State& state) {
  LinkRig rig;
  for (auto _ : state) rig.each();
}
BENCHMARK(BM_ChangeThroughBareLink);

double cpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e9 + t.tv_nsec;
}

// CPU per change, the two interleaved over five rounds; the median ratio.
void printQueueRatio() {
  SessionRig s;
  LinkRig l;
  constexpr int kChanges = 100000;
  std::vector<double> ratios, sessionNs, linkNs;
  for (int round = 0; round < 5; ++round) {
    double t0 = cpuNs();
    for (int i = 0; i < kChanges; ++i) s.each();
    double t1 = cpuNs();
    for (int i = 0; i < kChanges; ++i) l.each();
    double t2 = cpuNs();
    sessionNs.push_back((t1 - t0) / kChanges);
    linkNs.push_back((t2 - t1) / kChanges);
    ratios.push_back((t1 - t0) / (t2 - t1));
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("A change to its frame on the wire and its acknowledgement, CPU per change:\n");
  std::printf("  bare link (reference) %.0f ns, session queue %.0f ns, ratio %.2f\n\n",
              median(linkNs), median(sessionNs), median(ratios));
}

// ---- the dragged slider ----

struct DragResult {
  int frames = 0;       // MusicVolume frames written
  int finalValue = -1;  // the processor's, once the line is quiet
  int holdMs = -1;      // from the last move until the processor holds its value
};

constexpr int kMoves = 41;  // 0 .. 40, one step each
constexpr int kFirstMoveTick = 10;

int moveTick(int i) { return kFirstMoveTick + i * 1000 / 60; }

template <typename Ticker, typename Move>
DragResult drag(DelayedLine& line, Ticker tick, Move move) {
  DragResult r;
  const int code = wire::codeOf(param::MusicVolume);
  const int last = kMoves - 1;
  int next = 0;
  for (int t = 0; t < 5000; ++t) {
    line.advance();
    tick();
    while (next < kMoves && moveTick(next) == t) move(next++);
    if (next == kMoves && r.holdMs < 0 && line.processor.setting(code) == last)
      r.holdMs = t - moveTick(last);
  }
  for (const QByteArray& w : line.writes)
    if (w.size() == 4 && static_cast<uint8_t>(w[1]) == code) ++r.frames;
  r.finalValue = line.processor.setting(code);
  return r;
}

DragResult dragThroughSession() {
  DelayedLine line(30ms);
  Session session(line, {});
  session.open();
  for (int t = 0; t < 5000 && !session.connected(); ++t) {
    line.advance();
    session.Tick();
  }
  line.writes.clear();
  return drag(
      line, [&] { session.Tick(); }, [&](int i) { session.request(volume(i)); });
}

DragResult dragAsTheWindow() {
  DelayedLine line(30ms);
  FakePanelSide panel;
  zq::link::Link link(line, panel);
  line.open();
  link.SendCommand(param::SystemCommand, wire::command::ConnectStereo);
  for (int t = 0; t < 3000; ++t) {
    line.advance();
    link.Tick();
  }
  link.ArmWatchdog();
  line.writes.clear();
  return drag(
      line, [&] { link.Tick(); }, [&](int i) { link.SendCommand(param::MusicVolume, i); });
}

void printDrag() {
  const DragResult s = dragThroughSession();
  const DragResult w = dragAsTheWindow();
  std::printf("Slider dragged 0..40 at 60 moves/s, 30 ms each way (simulated clock):\n");
  std::printf("  %-38s %7s %12s %16s\n", "", "frames", "final value", "holds last after");
  std::printf("  %-38s %7d %12d %13d ms\n", "every move sent at once (reference)", w.frames,
              w.finalValue, w.holdMs);
  std::printf("  %-38s %7d %12d %13d ms\n", "session queue, latest value waiting", s.frames,
              s.finalValue, s.holdMs);
  std::printf("  frames ratio session / reference: %.2f\n\n",
              w.frames ? double(s.frames) / w.frames : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  printDrag();
  printQueueRatio();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
