// Memory of a shown panel under a long stream of processor reports: each report moves
// a button group (or a slider) and the window repaints. A repaint must not leave
// anything behind, so the heap after 10,000 reports is what it was after the first
// thousand. Run: build/release/bench/bench_report_memory
//
// Counters: bytes_per_report (heap growth over the measured reports, divided by their
// number) and heap_ratio (heap after / heap before the measured reports; 1.00 is flat).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>

#include "bench_support.h"
#include "support/panel_fixture.h"

namespace {

constexpr int kWarmUp = 1000;
constexpr int kMeasured = 10000;

size_t heapInUse() { return mallinfo2().uordblks; }

struct Report {
  int code;
  int value;
};

// The processor repeats settings the panel already shows (after a recall, or a
// front panel that reports every setting again): no button changes colour.
constexpr Report kSameSettings[] = {{8, 2},  {7, 7}, {14, 3}, {9, 1}, {6, 4},
                                    {14, 3}, {8, 2}, {9, 1},  {7, 7}, {25, 12}};
// Someone turns a knob on the processor: the selection moves from button to button.
constexpr Report kMovingSelection[] = {{8, 0}, {8, 1}, {8, 2}, {8, 3},  {7, 5},
                                       {7, 7}, {9, 0}, {9, 4}, {14, 0}, {14, 3}};

template <size_t N>
void runReports(benchmark::State& state, const Report (&cycle)[N]) {
  PanelFixture fx(false);
  fx.makeConnected();
  fx.f().show();
  QApplication::processEvents();
  int next = 0;
  auto oneReport = [&] {
    const Report& r = cycle[next++ % N];
    fx.deliver(PanelFixture::report(r.code, r.value));
    fx.f().link().ArmWatchdog();
    QApplication::processEvents();  // the repaint of what the report changed
    if (fx.port.writes.size() > 1024) fx.port.clearLog();
  };
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < kWarmUp; ++i) oneReport();
    malloc_trim(0);
    const size_t before = heapInUse();
    state.ResumeTiming();
    for (int i = 0; i < kMeasured; ++i) oneReport();
    state.PauseTiming();
    malloc_trim(0);
    const size_t after = heapInUse();
    state.counters["bytes_per_report"] =
        (static_cast<double>(after) - static_cast<double>(before)) / kMeasured;
    state.counters["heap_ratio"] = static_cast<double>(after) / static_cast<double>(before);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMeasured);
}

void BM_ReportsOfTheSameSettings(benchmark::State& state) { runReports(state, kSameSettings); }
BENCHMARK(BM_ReportsOfTheSameSettings)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReportsMovingTheSelection(benchmark::State& state) { runReports(state, kMovingSelection); }
BENCHMARK(BM_ReportsMovingTheSelection)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
