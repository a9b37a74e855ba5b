// `zq-ctl watch` connected to zq-vproc (which sends its heartbeat every 200 ms),
// against a bare Qt Core program with a 1 ms Qt::PreciseTimer, both running at once
// for the same span: voluntary wake-ups (context switches the process asked for,
// preemptions counted apart) and CPU, read from /proc for the whole process.
// Run: build/release/bench/bench_ctl_watch [seconds]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace {

// One reading of a process's counters, which have been adding up since it started, so a rate comes
// from the difference between two readings. A field stays 0 when its /proc entry cannot be read.
struct Usage {
  long long voluntary = 0;
  long long involuntary = 0;
  double cpuSeconds = 0;
};

Usage usageOf(qint64 pid) {
  Usage u;
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("voluntary_ctxt_switches:"))
        u.voluntary = line.mid(24).trimmed().toLongLong();
      else if (line.startsWith("nonvoluntary_ctxt_switches:"))
        u.involuntary = line.mid(27).trimmed().toLongLong();
    }
  }
  // Threads' switches are in their own status files; sum them all.
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  // The process-level status file counts the main thread's switches alone. The prefix tests can't
  // confuse the two counters, since a "nonvoluntary" line does not start with "voluntary"; 24 and
  // 27 are the prefix lengths, colon included.
  long long vol = 0, invol = 0;
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile t(tasks.filePath(tid + QStringLiteral("/status")));
    // A thread may end between the directory listing and this open; its count then drops out of
    // the sum.
    if (!t.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& line : t.readAll().split('\n')) {
      if (line.startsWith("voluntary_ctxt_switches:"))
        vol += line.mid(24).trimmed().toLongLong();
      else if (line.startsWith("nonvoluntary_ctxt_switches:"))
        invol += line.mid(27).trimmed().toLongLong();
    }
  }
  // The sum replaces the first figure instead of adding to it, because the task directory lists
  // the main thread too. A sum of 0 keeps the first figure.
  if (vol > 0) u.voluntary = vol;
  if (invol > 0) u.involuntary = invol;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (stat.open(QIODevice::ReadOnly)) {
    const QByteArray s = stat.readAll();
    // The process name may itself hold spaces or parentheses, so splitting starts after the last
    // ')' and the space behind it. That makes f[0] field 3, hence field 14 is f[11]. Times of 150
    // and 50 clock ticks give 2.0 s.
    const QList<QByteArray> f = s.mid(s.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line (11, 12 after the name).
    if (f.size() > 12) u.cpuSeconds = (f[11].toDouble() + f[12].toDouble()) / 100.0;
  }
  return u;
}

// Runs in the child process started with --bare. Nothing here quits the loop, so it lasts until
// the parent kills it.
int bare() {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(1);
  QObject::connect(&timer, &QTimer::timeout, [] {});
  timer.start();
  return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // Must come before any process is started, or the reference child would launch a whole benchmark
  // of its own.
  if (args.value(1) == QLatin1String("--bare")) return bare();
  const int seconds = args.value(1, QStringLiteral("20")).toInt();
  const QString dir = QCoreApplication::applicationDirPath();
  const QString vprocPath = dir + QStringLiteral("/../vproc/zq-vproc");
  const QString ctlPath = dir + QStringLiteral("/../ctl/zq-ctl");

  // Declared before the processes, so the directory holding the link is removed after their
  // destructors have run.
  QTemporaryDir tmp;
  const QString line = tmp.filePath(QStringLiteral("ttyZQ"));
  QProcess vproc;
  vproc.start(vprocPath, {QStringLiteral("--link"), line});
  if (!vproc.waitForReadyRead(5000)) {
    std::fprintf(stderr, "zq-vproc did not start\n");
    return 1;
  }
  QProcess watch;
  watch.start(ctlPath, {QStringLiteral("-p"), line, QStringLiteral("watch")});
  QProcess reference;
  reference.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")});
  if (!watch.waitForStarted() || !reference.waitForStarted()) return 1;
  // Connected and settled.
  QThread::sleep(2);
  if (watch.state() != QProcess::Running) {
    std::fprintf(stderr, "zq-ctl watch ended: %s\n", watch.readAllStandardError().constData());
    return 1;
  }
  const Usage w0 = usageOf(watch.processId()), b0 = usageOf(reference.processId());
  QElapsedTimer span;
  span.start();
  QThread::sleep(static_cast<unsigned long>(seconds));
  const Usage w1 = usageOf(watch.processId()), b1 = usageOf(reference.processId());
  const double s = span.nsecsElapsed() / 1e9;
  // Prints one process's rates and returns its CPU share as a fraction: 0.3 s over a 20 s span is
  // 0.015, printed as 1.500. With refCpu at 0 the ratio column shows 1.
  const auto row = [s](const char* name, const Usage& a, const Usage& b, double refCpu) {
    const double cpu = (b.cpuSeconds - a.cpuSeconds) / s;
    std::printf("  %-34s %10.1f %10.1f %9.3f %9.3f\n", name, (b.voluntary - a.voluntary) / s,
                (b.involuntary - a.involuntary) / s, 100 * cpu, refCpu > 0 ? cpu / refCpu : 1.0);
    return cpu;
  };
  std::printf("%.1f s, both at once:\n  %-34s %10s %10s %9s %9s\n", s, "", "wakeups/s", "preempt/s",
              "CPU %", "CPU/bare");
  // The reference row goes first because its returned share is the divisor for the next row.
  const double refCpu = row("bare Qt Core, 1 ms timer (reference)", b0, b1, 0);
  row("zq-ctl watch on zq-vproc", w0, w1, refCpu);
  std::printf("  wake-ups ratio watch / bare: %.3f\n",
              double(w1.voluntary - w0.voluntary) / std::max(1LL, b1.voluntary - b0.voluntary));
  watch.kill();
  reference.kill();
  vproc.kill();
  watch.waitForFinished();
  reference.waitForFinished();
  vproc.waitForFinished();
  return 0;
}
