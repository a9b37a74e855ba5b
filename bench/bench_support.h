#pragma once
// What the benchmark programs share: widgets without a screen unless a platform is
// asked for, the window started as the program starts it, and the main() of the
// Google Benchmark programs.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <map>
#include <string>

#include "panel/form1.h"

namespace bench {

// The offscreen platform, unless QT_QPA_PLATFORM names another; call before the
// application object is made.
inline void offscreenUnlessAsked() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The window as the program brings it up: offline, shown, its tick running, its
// start-up done; closing it quits nothing.
inline void startWindow(Form1& form) {
  form.setQuitProgram([] {});
  form.OffLineStatus();
  form.show();
  form.startRunTimer();
  form.completeWindow();
  form.FormLoad();
}

// The console's report, and after it each benchmark's CPU time per iteration as a
// ratio to that of the reference benchmark of the same run: the ratios compare across
// machines, the times do not.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::string reference) : reference_(std::move(reference)) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        cpuNs_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ref = cpuNs_.find(reference_);
    if (ref == cpuNs_.end() || ref->second <= 0) return;
    std::printf("\nCPU time per iteration against %s (%.1f ns):\n", reference_.c_str(),
                ref->second);
    for (const auto& [name, ns] : cpuNs_)
      std::printf("  %-40s %8.3f\n", name.c_str(), ns / ref->second);
  }

 private:
  std::string reference_;
  std::map<std::string, double> cpuNs_;
};

// main() of a program made of registered benchmarks; with a reference named, each is
// also given as a ratio to it.
inline int runBenchmarks(int argc, char** argv, const char* reference = nullptr) {
  offscreenUnlessAsked();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (reference) {
    RatioReporter reporter{std::string(reference)};
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
