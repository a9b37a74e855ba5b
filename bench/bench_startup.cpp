// Start-up of the panel against an empty Qt Widgets window (empty_window.cpp) and
// against a window of the panel's size that shows the panel's captions
// (captioned_window.cpp), each a program linking Qt Widgets alone, each started in a
// process of its own, in turn: the time from the exec to the window mapped on the X server
// (seen by this program as the server's MapNotify on the root window), the CPU time
// the process had used by then (all its threads, from the process's CPU clock: on a
// loaded machine the steadier figure), and the resident memory 2 s after the start,
// when the panel has done its start-up and its port scan.
// Run on a real X server (Xvfb):
//   xvfb-run -a build/release/bench/bench_startup [--map-only] [rounds [panel program...]]
// (several builds of the panel are measured in the same rounds, side by side)
// Without a display (QT_QPA_PLATFORM=offscreen) no window is mapped: only the memory
// is measured.
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/monotonic_timer.h"

extern char** environ;

namespace {

// The X server's view: every top-level window mapped.
class MapWatch {
 public:
  MapWatch() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    ok_ = true;
  }
  ~MapWatch() { xcb_disconnect(connection_); }
  bool ok() const { return ok_; }
  // Forgets the windows mapped so far (the message boxes of the last process).
  void drain() {
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) std::free(e);
  }
  // Waits up to `msecs` for a window to be mapped; its time in ns, or 0.
  int64_t nextMap(int msecs) {
    const int64_t until = platform::monotonicNowNs() + msecs * 1'000'000LL;
    while (platform::monotonicNowNs() < until) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
        const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                            !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect;
        std::free(e);
        if (mapped) return platform::monotonicNowNs();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return 0;
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  bool ok_ = false;
};

long residentKib(pid_t pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

// CPU time of all the process's threads so far, those that have ended included (a sum
// over /proc/PID/task would leave them out).
int64_t cpuNs(pid_t pid) {
  clockid_t clock;
  timespec t{};
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

struct Start {
  double msecs = 0;     // to the window mapped; 0 without a display
  double cpuMsecs = 0;  // CPU time used by then
  double mib = 0;       // resident 2 s after the start
};

// With --map-only the program is ended as soon as its window is mapped: more rounds in
// the same time, for the times alone.
bool mapOnly = false;

Start startOnce(const std::vector<std::string>& command, MapWatch* watch) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  if (watch) watch->drain();
  const int64_t started = platform::monotonicNowNs();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  Start s;
  if (watch) {
    const int64_t mapped = watch->nextMap(10'000);
    if (mapped) s.msecs = (mapped - started) / 1e6;
    s.cpuMsecs = cpuNs(pid) / 1e6;
  }
  if (!mapOnly || !watch) {
    std::this_thread::sleep_until(
        std::chrono::steady_clock::now() +
        std::chrono::nanoseconds(started + 2'000'000'000LL - platform::monotonicNowNs()));
    s.mib = residentKib(pid) / 1024.0;
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--map-only") == 0) {
    mapOnly = true;
    --argc;
    ++argv;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const bool offscreen = qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen");
  std::unique_ptr<MapWatch> watch;
  if (!offscreen) {
    watch = std::make_unique<MapWatch>();
    if (!watch->ok()) {
      std::fprintf(stderr, "no X display: run under xvfb-run, or with QT_QPA_PLATFORM=offscreen\n");
      return 2;
    }
  }
  // The panel's one port, a pseudo-terminal, is there: it starts as with its processor's
  // cable plugged in, without the message that no port was found.
  int master = -1, slave = -1;
  char device[128] = {};
  if (openpty(&master, &slave, device, nullptr, nullptr) != 0) return 2;
  setenv("ZQ_PANEL_PORTS", device, 1);
  // The programs, each started in turn in every round, so that the machine's load falls
  // on all alike.
  struct Program {
    const char* name;
    std::vector<std::string> command;
    std::vector<double> ms, cpu, mib;
  };
  std::vector<Program> programs{{"empty window", {ZQ_EMPTY_WINDOW_PATH}, {}, {}, {}},
                                {"captioned window", {ZQ_CAPTIONED_WINDOW_PATH}, {}, {}, {}}};
  if (argc <= 2) programs.push_back({"panel", {ZQ_PANEL_PATH}, {}, {}, {}});
  for (int i = 2; i < argc; ++i) programs.push_back({argv[i], {argv[i]}, {}, {}, {}});
  for (int i = 0; i < rounds; ++i) {
    std::printf("round %d:", i + 1);
    for (Program& p : programs) {
      const Start s = startOnce(p.command, watch.get());
      p.ms.push_back(s.msecs);
      p.cpu.push_back(s.cpuMsecs);
      p.mib.push_back(s.mib);
      std::printf("  %.1f ms (CPU %.1f) %.1f MiB", s.msecs, s.cpuMsecs, s.mib);
    }
    std::printf("\n");
  }
  // Each program's medians, and its ratios against the empty window and against the
  // captioned window (what a panel's own controls add to the least a window showing
  // its texts costs).
  const Program& empty = programs[0];
  const Program& captioned = programs[1];
  std::printf("%d rounds, medians: exec to mapped, CPU to mapped, resident after 2 s\n", rounds);
  for (const Program& p : programs) {
    std::printf("%s\n", p.name);
    if (!offscreen) {
      std::printf("  exec to mapped %7.1f ms   / empty %6.3f   / captioned %6.3f\n", median(p.ms),
                  median(p.ms) / median(empty.ms), median(p.ms) / median(captioned.ms));
      std::printf("  CPU to mapped  %7.1f ms   / empty %6.3f   / captioned %6.3f\n", median(p.cpu),
                  median(p.cpu) / median(empty.cpu), median(p.cpu) / median(captioned.cpu));
    }
    if (!mapOnly || offscreen)
      std::printf("  resident       %7.1f MiB  / empty %6.3f   / captioned %6.3f\n", median(p.mib),
                  median(p.mib) / median(empty.mib), median(p.mib) / median(captioned.mib));
  }
  ::close(master);
  ::close(slave);
  return 0;
}
