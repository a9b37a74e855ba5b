// The processor over the network against the same processor on a pseudo-terminal, in
// one run: zq-vproc behind Debian's ser2net (raw TCP and RFC 2217) and zq-vproc
// --listen, each against zq-vproc on a pty as the reference. Two figures for each
// line: a frame's round trip (a command frame written through the port factory's port
// to its acknowledgement counted by the port, the event loop waking on the bytes) and
// the wall time of `zq-ctl show` (connect, the processor's whole report, go offline).
// Each is given as a ratio to the pty's, which compares across machines. ser2net is
// run as configured by default and once with its wait for more bytes (chardelay) off.
// Run: build/release/bench/bench_network_line [round trips] [shows]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/ctl_shows.h"
#include "bench/statistics.h"
#include "link/frame.h"
#include "platform/port_factory.h"

namespace {

using bench::median;
using bench::percentile90;

quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

struct Program {
  Program(const QString& path, const QStringList& arguments) {
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(path, arguments);
    process.waitForStarted(5000);
  }
  ~Program() {
    process.terminate();
    if (!process.waitForFinished(3000)) process.kill();
    process.waitForFinished(1000);
  }
  QString firstLine() {
    if (!process.canReadLine()) process.waitForReadyRead(5000);
    return QString::fromLocal8Bit(process.readLine().trimmed());
  }
  QProcess process;
};

// Milliseconds from writing a command frame to its acknowledgement, `count` times.
std::vector<double> roundTrips(const QString& address, int count) {
  std::vector<double> ms;
  const std::unique_ptr<platform::SerialPort> port = platform::makePort(address);
  // ser2net lets go of the serial line a little after its previous client left.
  bool up = false;
  for (int attempt = 0; attempt < 10 && !up; ++attempt) {
    up = port && port->open() && port->waitForLine(3000);
    if (!up) QThread::msleep(200);
  }
  if (!up) return ms;
  const QByteArray frame = wire::frameBytes(2, 30);  // MusicVolume 30, acknowledged at once
  QTimer guard;  // never waits for ever on a frame that got no answer
  guard.setSingleShot(true);
  for (int i = 0; i < count + 5; ++i) {
    port->discardInput();
    QElapsedTimer clock;
    clock.start();
    port->write(frame);
    guard.start(1000);
    while (port->inBufferCount() == 0 && guard.isActive())
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (i >= 5 && port->inBufferCount() > 0) ms.push_back(clock.nsecsElapsed() / 1e6);
  }
  port->close();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int trips = argc > 1 ? std::max(10, atoi(argv[1])) : 300;
  const int showCount = argc > 2 ? std::max(3, atoi(argv[2])) : 15;
  const QString ser2net = QStandardPaths::findExecutable(
      QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
  if (ser2net.isEmpty()) {
    std::fprintf(stderr, "ser2net is not installed (tools/deps.sh test)\n");
    return 1;
  }

  QTemporaryDir dir;
  const QString tty = dir.filePath(QStringLiteral("ttyZQ"));
  Program pty(QStringLiteral(ZQ_VPROC_PATH), {QStringLiteral("--link"), tty});
  Program listening(QStringLiteral(ZQ_VPROC_PATH),
                    {QStringLiteral("--listen"), QStringLiteral("tcp://127.0.0.1:0")});
  if (pty.firstLine() != tty) return 1;
  const QString listenAddress = listening.firstLine();
  const quint16 raw = freePort(), telnet = freePort(), prompt = freePort();
  QFile config(dir.filePath(QStringLiteral("ser2net.yaml")));
  if (!config.open(QIODevice::WriteOnly)) return 1;
  const QString connector = QStringLiteral("  connector: serialdev,%1,115200n81,local\n").arg(tty);
  // The third is the first with ser2net's wait for more bytes (chardelay) turned off.
  config.write(
      QStringLiteral("connection: &raw\n  accepter: tcp,127.0.0.1,%1\n%2"
                     "connection: &rfc2217\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%3\n%2"
                     "connection: &prompt\n  accepter: tcp,127.0.0.1,%4\n%2"
                     "  options:\n    chardelay: false\n")
          .arg(raw)
          .arg(connector)
          .arg(telnet)
          .arg(prompt)
          .toUtf8());
  config.close();
  Program server(ser2net, {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"),
                           config.fileName()});
  QThread::msleep(300);  // (ser2net says nothing when it listens)

  struct Line {
    const char* name;
    QString address;
  };
  const std::vector<Line> lines{
      {"pty (reference)", tty},
      {"ser2net raw TCP", QStringLiteral("tcp://127.0.0.1:%1").arg(raw)},
      {"ser2net RFC 2217", QStringLiteral("rfc2217://127.0.0.1:%1").arg(telnet)},
      {"ser2net, no chardelay", QStringLiteral("tcp://127.0.0.1:%1").arg(prompt)},
      {"zq-vproc --listen", listenAddress},
  };
  std::printf("%d round trips and %d zq-ctl show per line\n\n", trips, showCount);
  std::printf("%-20s %12s %10s %8s %14s %8s\n", "line", "trip median", "trip p90", "ratio",
              "show median", "ratio");
  double tripRef = 0, showRef = 0;
  for (const Line& line : lines) {
    const std::vector<double> t = roundTrips(line.address, trips);
    const std::vector<double> s = bench::ctlShows(line.address, showCount);
    if (tripRef == 0) tripRef = median(t);
    if (showRef == 0) showRef = median(s);
    std::printf("%-20s %9.3f ms %7.3f ms %8.2f %11.1f ms %8.2f\n", line.name, median(t),
                percentile90(t), tripRef > 0 ? median(t) / tripRef : 0, median(s),
                showRef > 0 ? median(s) / showRef : 0);
  }
  return 0;
}
