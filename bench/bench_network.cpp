// The processor through Debian's ser2net (raw TCP) against the same processor on its
// pseudo-terminal, in one run: a command frame's round trip (the session sends a
// setting and takes its acknowledgement, on the real clock and the quiet scheduler)
// and `zq-ctl show` (exec to exit: connect, the report, go offline). The pty and the
// network are measured in turn, round by round, since ser2net holds the line while a
// client is connected.
// Run: build/release/bench/bench_network [rounds]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "link/parameters.h"
#include "platform/port_factory.h"
#include "session/session.h"

namespace {

using namespace zq::session;

quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

bool waitFor(const std::function<bool()>& done, int msecs) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < msecs) {
    QEventLoop loop;
    QTimer::singleShot(1, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Round trips of `n` settings through a session on the address, in milliseconds each.
std::vector<double> roundTrips(const QString& address, int n) {
  std::vector<double> out;
  std::unique_ptr<platform::SerialPort> port = platform::makePort(address);
  if (!port) return out;
  Options o;
  o.reconnect = false;
  Session session(*port, o);
  session.startClock();
  session.open();
  if (!waitFor([&] { return session.connected(); }, 10000)) return out;
  for (int i = 0; i < n; ++i) {
    Request r;
    r.parameter = wire::param::EchoLevel;
    r.value = i % 40;
    std::optional<Outcome> outcome;
    QElapsedTimer t;
    t.start();
    session.request(r, [&](Outcome x) { outcome = x; });
    QEventLoop loop;
    while (!outcome) loop.processEvents(QEventLoop::WaitForMoreEvents);
    if (*outcome == Outcome::Done) out.push_back(t.nsecsElapsed() / 1e6);
  }
  session.finish(100);
  session.stopClock();
  return out;
}

double showMsecs(const QString& ctl, const QString& address) {
  QProcess p;
  QElapsedTimer t;
  t.start();
  p.start(ctl, {QStringLiteral("-p"), address, QStringLiteral("show")});
  if (!p.waitForFinished(20000) || p.exitCode() != 0) return -1;
  return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = app.arguments().value(1, QStringLiteral("5")).toInt();
  const QString dir = QCoreApplication::applicationDirPath();
  const QString ser2net = QStandardPaths::findExecutable(
      QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
  if (ser2net.isEmpty()) {
    std::fprintf(stderr, "ser2net is not installed\n");
    return 1;
  }
  QTemporaryDir tmp;
  const QString tty = tmp.filePath(QStringLiteral("ttyZQ"));
  QProcess vproc;
  vproc.start(dir + QStringLiteral("/../vproc/zq-vproc"), {QStringLiteral("--link"), tty});
  if (!vproc.waitForReadyRead(5000)) return 1;
  const quint16 port = freePort();
  QFile config(tmp.filePath(QStringLiteral("ser2net.yaml")));
  config.open(QIODevice::WriteOnly);
  config.write(QStringLiteral("connection: &raw\n  accepter: tcp,127.0.0.1,%1\n"
                              "  connector: serialdev,%2,115200n81,local\n")
                   .arg(port)
                   .arg(tty)
                   .toUtf8());
  config.close();
  QProcess server;
  server.setStandardErrorFile(QProcess::nullDevice());
  server.start(ser2net, {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"),
                         config.fileName()});
  waitFor([] { return false; }, 500);  // ser2net listening
  const QString tcp = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
  const QString ctl = dir + QStringLiteral("/../ctl/zq-ctl");

  std::vector<double> rttPty, rttNet, showPty, showNet;
  for (int round = 0; round < rounds; ++round) {
    const std::vector<double> a = roundTrips(tty, 50);
    const std::vector<double> b = roundTrips(tcp, 50);
    rttPty.push_back(median(a));
    rttNet.push_back(median(b));
    showPty.push_back(showMsecs(ctl, tty));
    showNet.push_back(showMsecs(ctl, tcp));
  }
  std::printf("%d rounds, medians (pty first, then ser2net raw TCP, in turn):\n", rounds);
  std::printf("  %-36s %10s %14s %8s\n", "", "pty (ref)", "ser2net tcp", "ratio");
  std::printf("  %-36s %7.2f ms %11.2f ms %8.2f\n", "command frame round trip (session)",
              median(rttPty), median(rttNet), median(rttNet) / median(rttPty));
  std::printf("  %-36s %7.1f ms %11.1f ms %8.2f\n", "zq-ctl show, exec to exit", median(showPty),
              median(showNet), median(showNet) / median(showPty));
  server.terminate();
  server.waitForFinished(3000);
  vproc.terminate();
  vproc.waitForFinished(3000);
  return 0;
}
