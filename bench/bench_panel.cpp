// What one user slider move costs, from the key event to the frame on the (fake)
// port, and what one idle tick costs. Run: build/release/bench/bench_panel
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include "bench_support.h"
#include "support/panel_fixture.h"

namespace {

void BM_SliderMoveToFrame(benchmark::State& state) {
  PanelFixture fx(false);
  fx.makeConnected();
  platform::TipSlider* slider = ::slider(fx.f(), 26);
  bool up = true;
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, up ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(slider, &press);
    up = !up;
    if (fx.port.writes.size() > 4096) {
      state.PauseTiming();
      fx.port.writes.clear();
      state.ResumeTiming();
    }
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

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
