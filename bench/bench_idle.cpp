// Wake-ups and CPU of a whole process over a span of seconds, seven processes at once
// so that the machine's load falls on all alike:
//   bare       a Qt widgets program with a 1 ms Qt::PreciseTimer and nothing else (the
//              reference),
//   offline    the panel, offline, with its port (a pseudo-terminal) open,
//   connected  the panel connected to zq-vproc, which sends its heartbeat,
//   pushing    the panel connected to zq-vproc, which reports a change every 4 ms
//              (its front-panel command "set", written by a pusher process of its
//              own), repainting at the screen's rate as the program does,
//   pushing-unthrottled  the same with a repaint for every report (the reference for
//              the one before),
//   pushing-unshown  the same with its window never shown: what the link, the reports'
//              controls and the event loop cost without the repaints,
//   pushing-sweep  the first, with the setting swept step by step from end to end and
//              back, as a knob turned on the processor moves it, instead of to and fro
//              between two settings (which the window, repainting at the screen's rate,
//              often finds back where it was).
// The virtual processors and pushers are started by this program, not by the measured
// ones, so that a measured process does only what the panel does.
// Wake-ups are the voluntary context switches of all the process's threads (each a
// sleep the thread woke from), counted apart from the involuntary ones (the thread
// preempted by another, which says more about the machine's load than the process);
// CPU is their user and system time (getrusage, the same counts as /proc/PID/status
// and /proc/PID/stat).
// Run: QT_QPA_PLATFORM=offscreen build/release/bench/bench_idle [seconds]
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "bench_support.h"
#include "panel/form1.h"
#include "platform/image_transfer.h"
#include "platform/port_map.h"
#include "platform/qt_serial_port.h"
#include "support/controls.h"
#include "support/fake_dialogs.h"
#include "widgets/repaint_throttle.h"

namespace {

struct Usage {
  long long wakeups = 0;      // voluntary switches
  long long preemptions = 0;  // involuntary ones
  long long cpuNs = 0;
};

Usage usage() {
  // Summed over every thread the process had, also those that have ended.
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  Usage u;
  u.wakeups = r.ru_nvcsw;
  u.preemptions = r.ru_nivcsw;
  u.cpuNs = (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1'000'000'000LL +
            (r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1'000LL;
  return u;
}

void runLoop(int msecs) {
  QEventLoop loop;
  QTimer::singleShot(msecs, &loop, &QEventLoop::quit);
  loop.exec();
}

// Counts the reply bytes the panel writes: one per processor frame it decoded.
class CountingPort : public platform::QtSerialPort {
 public:
  using QtSerialPort::QtSerialPort;
  int replies = 0;
  void write(const QByteArray& bytes) override {
    if (bytes.size() == 1) ++replies;
    QtSerialPort::write(bytes);
  }
};

// Writes the front-panel command that moves MusicEQ100Hz every 4 ms to its standard
// output (zq-vproc's input), from the first byte on its input on: alternately up and
// down between two settings, or with `sweep` one step at a time from 0 to 20 and back.
int pusher(bool sweep) {
  char go = 0;
  if (::read(0, &go, 1) != 1) return 2;
  QTimer push;
  int pushed = 0;
  push.setTimerType(Qt::PreciseTimer);
  QObject::connect(&push, &QTimer::timeout, [&] {
    const int step = pushed++ % 40;
    const int value = sweep ? (step <= 20 ? step : 40 - step) : (pushed % 2 ? 5 : 15);
    const QByteArray line = "set 26 " + QByteArray::number(value) + '\n';
    (void)!::write(1, line.constData(), static_cast<size_t>(line.size()));
  });
  push.start(4);
  return QCoreApplication::exec();
}

// Counts the window's repaints: the update requests that reach it, each a repaint of
// whatever changed in it.
class RepaintCounter : public QObject {
 public:
  explicit RepaintCounter(QWidget* window) { window->installEventFilter(this); }
  int repaints = 0;
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) ++repaints;
    return false;
  }
};

// One measured process: prints "connected" once its panel is connected (so that the
// pusher may begin), then "mode wakeups/s cpu-share frames/s repaints/s preemptions/s".
// It starts no process of its own: the virtual processor on `device` and the pusher are
// the parent's, so that nothing of theirs (their pipes, the watch on their exit) is
// counted with the panel.
// `place` puts the window beside those of the other processes, so that on a real
// display none covers another (a covered window is not painted).
int child(const QString& mode, int seconds, int place, QString device) {
  int master = -1, slave = -1;
  const bool pushing = mode.startsWith(QLatin1String("pushing"));
  if (mode == QLatin1String("offline")) {
    char name[128] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, name, &raw, nullptr) != 0) return 2;
    device = QString::fromLocal8Bit(name);
  }

  std::unique_ptr<CountingPort> port;
  platform::FakeDialogs dialogs;
  std::unique_ptr<Form1> form;
  std::unique_ptr<RepaintCounter> counter;
  QTimer bare;
  if (mode == QLatin1String("bare")) {
    bare.setTimerType(Qt::PreciseTimer);
    bare.setInterval(1);
    QObject::connect(&bare, &QTimer::timeout, [] {});
    bare.start();
  } else {
    port = std::make_unique<CountingPort>(platform::PortMap::fromList(device));
    form = std::make_unique<Form1>(*port, dialogs);
    form->setQuitProgram([] {});
    form->OffLineStatus();
    // Installed before the throttle, the counter sees only the repaints it lets through.
    counter = std::make_unique<RepaintCounter>(form.get());
    if (mode != QLatin1String("pushing-unthrottled")) new platform::RepaintThrottle(form.get());
    if (mode != QLatin1String("pushing-unshown")) {
      form->show();
      form->move(place * (form->frameGeometry().width() + 8), 0);
    }
    form->startRunTimer();
    form->FormLoad();
    if (mode == QLatin1String("connected") || pushing) {
      form->MenuConnectClick();
      QElapsedTimer waited;
      waited.start();
      while (!form->Connected() && waited.elapsed() < 10000) runLoop(20);
      if (!form->Connected()) return 3;
    }
  }
  std::printf("connected\n");
  std::fflush(stdout);
  runLoop(1000);  // settle
  const int repliesBefore = port ? port->replies : 0;
  const int repaintsBefore = counter ? counter->repaints : 0;
  const Usage before = usage();
  QElapsedTimer span;
  span.start();
  runLoop(seconds * 1000);
  const Usage after = usage();
  const double s = static_cast<double>(span.nsecsElapsed()) / 1e9;
  const int frames = port ? port->replies - repliesBefore : 0;
  const int repaints = counter ? counter->repaints - repaintsBefore : 0;
  std::printf("%s %.2f %.5f %.2f %.2f %.2f\n", qPrintable(mode),
              (after.wakeups - before.wakeups) / s, (after.cpuNs - before.cpuNs) / 1e9 / s,
              frames / s, repaints / s, (after.preemptions - before.preemptions) / s);
  if (form) form->MenuExitClick();
  if (master >= 0) ::close(master);
  if (slave >= 0) ::close(slave);
  return 0;
}

// The processes a measured panel talks to: zq-vproc on a pseudo-terminal of its own,
// and for a pushing panel the pusher writing into zq-vproc's input.
struct Peer {
  QTemporaryDir dir;
  QString device = dir.filePath(QStringLiteral("ttyZQ"));
  QProcess vproc;
  QProcess pushes;

  bool start(bool pushing, bool sweep, const QString& program) {
    vproc.setStandardOutputFile(QProcess::nullDevice());  // its answers to "set"
    if (pushing) {
      pushes.setStandardOutputProcess(&vproc);
      pushes.start(program, sweep ? QStringList{QStringLiteral("--pusher"), QStringLiteral("sweep")}
                                  : QStringList{QStringLiteral("--pusher")});
    }
    vproc.start(QStringLiteral(ZQ_VPROC_PATH),
                {QStringLiteral("--link"), device, QStringLiteral("--quiet")});
    if (!vproc.waitForStarted(5000)) return false;
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(device) && waited.elapsed() < 5000) runLoop(20);
    return QFileInfo::exists(device);
  }
  ~Peer() {
    for (QProcess* p : {&pushes, &vproc}) {
      p->kill();
      p->waitForFinished(2000);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  bench::offscreenUnlessAsked();
  platform::sendWindowPixelsInRequests();  // as the program does
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() >= 2 && args[1] == QLatin1String("--pusher"))
    return pusher(args.size() > 2 && args[2] == QLatin1String("sweep"));
  if (args.size() >= 6 && args[1] == QLatin1String("--child"))
    return child(args[2], args[3].toInt(), args[4].toInt(), args[5]);
  const int seconds = args.size() > 1 ? std::max(1, args[1].toInt()) : 30;

  const QStringList modes{QStringLiteral("bare"),
                          QStringLiteral("offline"),
                          QStringLiteral("connected"),
                          QStringLiteral("pushing"),
                          QStringLiteral("pushing-unthrottled"),
                          QStringLiteral("pushing-unshown"),
                          QStringLiteral("pushing-sweep")};
  QList<QProcess*> children;
  std::vector<std::unique_ptr<Peer>> peers;
  for (const QString& mode : modes) {
    const bool pushing = mode.startsWith(QLatin1String("pushing"));
    Peer* peer = nullptr;
    if (pushing || mode == QLatin1String("connected")) {
      peers.push_back(std::make_unique<Peer>());
      peer = peers.back().get();
      if (!peer->start(pushing, mode == QLatin1String("pushing-sweep"),
                       app.applicationFilePath())) {
        std::printf("zq-vproc did not start for %s\n", qPrintable(mode));
        return 2;
      }
    }
    auto* p = new QProcess(&app);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The pusher begins once the panel is connected.
    if (pushing)
      QObject::connect(p, &QProcess::readyReadStandardOutput, p, [p, peer] {
        if (!p->property("pushing").toBool() && p->canReadLine()) {
          p->setProperty("pushing", true);
          peer->pushes.write("g");
        }
      });
    p->start(app.applicationFilePath(),
             {QStringLiteral("--child"), mode, QString::number(seconds),
              QString::number(children.size()), peer ? peer->device : QString()});
    children << p;
  }
  {
    QEventLoop loop;
    int running = static_cast<int>(children.size());
    for (QProcess* p : children)
      QObject::connect(p, &QProcess::finished, &loop, [&] {
        if (--running == 0) loop.quit();
      });
    QTimer::singleShot((seconds + 30) * 1000, &loop, &QEventLoop::quit);
    loop.exec();
  }
  struct Result {
    double wakeups = 0, cpu = 0, frames = 0, repaints = 0, preemptions = 0;
  };
  QHash<QString, Result> results;
  for (QProcess* p : children) {
    const QList<QByteArray> lines = p->readAllStandardOutput().trimmed().split('\n');
    const QList<QByteArray> f = lines.last().split(' ');
    if (f.size() == 6)
      results[QString::fromLatin1(f[0])] = {f[1].toDouble(), f[2].toDouble(), f[3].toDouble(),
                                            f[4].toDouble(), f[5].toDouble()};
    else
      std::printf("a child failed (exit %d)\n", p->exitCode());
  }
  const Result bare = results.value(QStringLiteral("bare"));
  std::printf("%d s, %d processes at once\n", seconds, static_cast<int>(modes.size()));
  std::printf("%-20s %12s %13s %10s %10s %14s %12s %11s\n", "process", "wake-ups/s",
              "preemptions/s", "CPU %", "frames/s", "wake-ups/frame", "CPU / bare", "repaints/s");
  for (const QString& mode : modes) {
    const Result r = results.value(mode);
    const double perFrame = r.frames > 0 ? (r.wakeups - 2.0) / r.frames : 0;
    std::printf("%-20s %12.2f %13.2f %10.4f %10.2f %14.2f %12.4f %11.1f\n", qPrintable(mode),
                r.wakeups, r.preemptions, 100 * r.cpu, r.frames, perFrame,
                bare.cpu > 0 ? r.cpu / bare.cpu : 0, r.repaints);
  }
  return 0;
}
