// What one user slider move costs, from the key event to the frame on the (fake)
// port, what one idle tick costs, and what taking one processor report costs, each
// also as a ratio to a reference measured in the same run: a bare QSlider whose key
// press writes a frame to the same fake port. Run:
// build/release/bench/bench_panel
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSlider>

#include "bench_support.h"
#include "support/panel_fixture.h"

namespace {

// The fake port keeps every write; a long run empties its log now and then, untimed.
void forgetWrites(PanelFixture& fx, benchmark::State& state) {
  if (fx.port.writes.size() <= 4096) return;
  state.PauseTiming();
  fx.port.writes.clear();
  state.ResumeTiming();
}

// The reference: the least a slider's key press to a frame can cost in Qt.
void BM_ReferenceSliderToFrame(benchmark::State& state) {
  PanelFixture fx(false);
  QSlider slider(Qt::Vertical);
  slider.setRange(0, 20);
  slider.setValue(10);
  QObject::connect(&slider, &QSlider::valueChanged,
                   [&](int v) { fx.port.write(wire::frameBytes(26, static_cast<uint8_t>(v))); });
  bool up = true;
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, up ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(&slider, &press);
    up = !up;
    forgetWrites(fx, state);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceSliderToFrame);

void BM_SliderMoveToFrame(benchmark::State& state) {
  PanelFixture fx(false);
  fx.makeConnected();
  platform::TipSlider* slider = ::slider(fx.f(), 26);
  bool up = true;
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, up ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    up = !up;
    forgetWrites(fx, state);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SliderMoveToFrame);

// Nothing waiting, no command in flight, no blink, no download: one count read.
void BM_IdleTick(benchmark::State& state) {
  PanelFixture fx(false);
  fx.makeConnected();
  for (auto _ : state) {
    fx.f().link().ArmWatchdog();  // keep the link alive
    fx.f().Tick();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IdleTick);

// A processor's report of a changed slider, from its arrival to the reply on the (fake)
// port: the three ticks of the settling rule, the decode and the slider and its label
// set. The window is not repainted here (that is the event loop's, at the screen's
// rate).
void BM_ReportFrameTaken(benchmark::State& state) {
  PanelFixture fx(false);
  fx.makeConnected();
  bool high = true;
  for (auto _ : state) {
    fx.port.receive(PanelFixture::report(25, high ? 15 : 5));
    for (int tick = 0; tick < 3; ++tick) fx.f().Tick();
    high = !high;
    forgetWrites(fx, state);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportFrameTaken);

}  // namespace

int main(int argc, char** argv) {
  return bench::runBenchmarks(argc, argv, "BM_ReferenceSliderToFrame");
}
