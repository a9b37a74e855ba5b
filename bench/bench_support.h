#pragma once
// What the benchmark programs share: widgets without a screen unless a platform is
// asked for, the window started as the program starts it, and the main() of the
// Google Benchmark programs.
#include <benchmark/benchmark.h>

#include <QApplication>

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
  form.FormLoad();
}

// main() of a program made of registered benchmarks.
inline int runBenchmarks(int argc, char** argv) {
  offscreenUnlessAsked();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
