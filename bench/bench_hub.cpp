// zq-hub against the processor's own tools, on virtual processors: an HTTP PUT through
// the hub to the processor's acknowledgement, against `zq-ctl set` on a port of its own
// (which opens the port, connects and takes the whole report first); and one front-panel
// change's way to 1, 10 and 100 WebSocket clients, each change typed 50 ms after the last
// had reached every client. Percentiles within one run, and the
// ratios between them, which compare across machines.
// `bench_hub idle N SECONDS [CLIENTS] [ser2net]`: instead, the CPU and memory of a hub
// with N processors connected and idle (and CLIENTS idle WebSocket clients), per
// processor, against `zq-ctl watch` connected to one and a bare 1 ms timer, all
// measured over the same span; with `ser2net`, every line goes through ser2net, whose
// cost is told beside. `bench_hub line-flood ROUNDS`: what a flooding client does to a line.
// Run: build/release/bench/bench_hub [rounds] | build/release/bench/bench_hub idle 50 20
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "hub_load.h"

namespace {

// Between two front-panel changes: the processor is idle again, the hub's line settled.
constexpr int kChangeSpacingMs = 50;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

QString firstLine(QProcess& p) {
  spin([&] { return p.canReadLine(); });
  return QString::fromUtf8(p.readLine()).trimmed();
}

// CPU seconds and resident kB of a process, from /proc. The CPU is the scheduler's own
// count of nanoseconds on a processor, summed over the threads: the user and system
// times of /proc/PID/stat come in 10 ms steps, too coarse for one idle line.
std::pair<double, long> usage(qint64 pid) {
  double cpu = 0;
  long rss = 0;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
    if (stat.open(QIODevice::ReadOnly)) cpu += stat.readAll().split(' ').first().toDouble() / 1e9;
  }
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (status.open(QIODevice::ReadOnly))
    for (const QByteArray& line : status.readAll().split('\n'))
      if (line.startsWith("VmRSS:")) rss = line.mid(6).trimmed().split(' ').first().toLong();
  return {cpu, rss};
}

// A bare 1 ms timer in a program of its own: what one plain tick costs, the reference
// the hub's lines are measured against in the same span.
int bareTimer() {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.start(1);
  return QCoreApplication::exec();
}

// ser2net serving each line with RFC 2217 on a port of its own, as a device server.
std::unique_ptr<QProcess> startSer2net(const QStringList& ttys, const QTemporaryDir& dir,
                                       QStringList& addresses) {
  const QString ser2net = QStandardPaths::findExecutable(
      QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
  if (ser2net.isEmpty()) return nullptr;
  QFile config(dir.filePath(QStringLiteral("ser2net.yaml")));
  config.open(QIODevice::WriteOnly);
  for (qsizetype i = 0; i < ttys.size(); ++i) {
    QTcpServer probe;  // a free port
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    config.write(
        QStringLiteral("connection: &line%1\n  accepter: telnet(rfc2217),tcp,127.0.0.1,%2\n"
                       "  connector: serialdev,%3,115200n81,local\n")
            .arg(i)
            .arg(port)
            .arg(ttys[i])
            .toUtf8());
    addresses << QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
  }
  config.close();
  auto p = std::make_unique<QProcess>();
  p->start(ser2net,
           {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config.fileName()});
  spin([] { return false; }, 1000);
  return p;
}

// `clients` idle WebSocket clients stay connected; `viaSer2net` puts every line behind
// ser2net (the hub then holds network lines), whose cost is measured beside.
// CPU seconds of a process's thread by name ("lines": the hub's lines) and the times it
// went to sleep (its wake-ups), 0 without one.
std::pair<double, long> threadUsage(qint64 pid, const QByteArray& name) {
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
    if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) continue;
    QFile stat(tasks.filePath(task + QStringLiteral("/schedstat")));
    QFile status(tasks.filePath(task + QStringLiteral("/status")));
    double cpu = 0;
    long sleeps = 0;
    if (stat.open(QIODevice::ReadOnly)) cpu = stat.readAll().split(' ').first().toDouble() / 1e9;
    if (status.open(QIODevice::ReadOnly))
      for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:")) sleeps = line.mid(24).trimmed().toLong();
    return {cpu, sleeps};
  }
  return {};
}

int idle(int count, int seconds, int clients, bool viaSer2net) {
  QTemporaryDir dir;
  std::vector<std::unique_ptr<QProcess>> processors;
  QStringList ttys;
  for (int i = 0; i <= count; ++i) {
    processors.push_back(std::make_unique<QProcess>());
    const QString link = dir.filePath(QStringLiteral("tty%1").arg(i));
    processors.back()->start(QStringLiteral(ZQ_VPROC_PATH), {QStringLiteral("--link"), link});
    firstLine(*processors.back());
    processors.back()->setReadChannel(QProcess::StandardError);
    if (i < count) ttys << link;  // the last one is zq-ctl's
  }
  QStringList addresses = ttys;
  std::unique_ptr<QProcess> ser2net;
  if (viaSer2net) {
    addresses.clear();
    ser2net = startSer2net(ttys, dir, addresses);
    if (!ser2net) {
      std::fprintf(stderr, "bench_hub: ser2net is not installed\n");
      return 1;
    }
  }
  QFile config(dir.filePath(QStringLiteral("hub.json")));
  config.open(QIODevice::WriteOnly);
  config.write(R"({"limits": {"connectionsPerAddress": 1024, "connections": 1024}})");
  config.close();
  QStringList arguments{QStringLiteral("--config"), config.fileName(), QStringLiteral("--listen"),
                        QStringLiteral("127.0.0.1:0"), QStringLiteral("--no-unix-socket")};
  for (qsizetype i = 0; i < addresses.size(); ++i)
    arguments << QStringLiteral("--device") << QStringLiteral("room%1=%2").arg(i).arg(addresses[i]);
  QProcess hub, watch, timer;
  hub.start(QStringLiteral(ZQ_HUB_PATH), arguments);
  const auto m = QRegularExpression(QStringLiteral(":(\\d+)/api/v1")).match(firstLine(hub));
  watch.start(QStringLiteral(ZQ_CTL_PATH),
              {QStringLiteral("-p"), dir.filePath(QStringLiteral("tty%1").arg(count)),
               QStringLiteral("watch")});
  timer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("timer")});
  QNetworkAccessManager nam;
  const QUrl devices(QStringLiteral("http://127.0.0.1:%1/api/v1/devices").arg(m.captured(1)));
  const bool online = spin(
      [&] {
        std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(devices)));
        spin([&] { return reply->isFinished(); });
        const QByteArray body = reply->readAll();
        return body.count("\"line\":\"online\"") == count;
      },
      120000);
  if (!online) {
    std::fprintf(stderr, "bench_hub: not every processor came online\n");
    return 1;
  }
  std::vector<std::unique_ptr<QWebSocket>> sockets;
  for (int c = 0; c < clients; ++c) {
    sockets.push_back(std::make_unique<QWebSocket>());
    sockets.back()->open(
        QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(m.captured(1))));
  }
  spin(
      [&] {
        return std::all_of(sockets.begin(), sockets.end(), [](const auto& s) {
          return s->state() == QAbstractSocket::ConnectedState;
        });
      },
      60000);
  // Settled: the reports are in; now only the heartbeats come.
  spin([] { return false; }, 2000);
  const qint64 serPid = ser2net ? ser2net->processId() : 0;
  const auto [hubCpu0, hubRss0] = usage(hub.processId());
  const auto [linesCpu0, linesSleeps0] = threadUsage(hub.processId(), "lines");
  const auto [ctlCpu0, ctlRss0] = usage(watch.processId());
  const auto [timerCpu0, timerRss0] = usage(timer.processId());
  const auto [serCpu0, serRss0] = serPid ? usage(serPid) : std::pair<double, long>{};
  spin([] { return false; }, seconds * 1000);
  const auto [hubCpu1, hubRss] = usage(hub.processId());
  const auto [linesCpu1, linesSleeps1] = threadUsage(hub.processId(), "lines");
  const double linesShare = 100.0 * (linesCpu1 - linesCpu0) / seconds;
  const auto [ctlCpu1, ctlRss] = usage(watch.processId());
  const auto [timerCpu1, timerRss] = usage(timer.processId());
  const auto [serCpu1, serRss] = serPid ? usage(serPid) : std::pair<double, long>{};
  const double hubShare = 100.0 * (hubCpu1 - hubCpu0) / seconds;
  const double ctlShare = 100.0 * (ctlCpu1 - ctlCpu0) / seconds;
  const double timerShare = 100.0 * (timerCpu1 - timerCpu0) / seconds;
  std::printf(
      "hub, %d processors%s, %d idle clients: CPU %6.2f %% of a core (%.3f %% each)  RSS %ld kB "
      "(%.0f kB each)\n",
      count, viaSer2net ? " behind ser2net" : "", clients, hubShare, hubShare / count, hubRss,
      static_cast<double>(hubRss) / count);
  std::printf("  of which the lines' thread: CPU %6.2f %% of a core, %.0f wake-ups a second\n",
              linesShare, static_cast<double>(linesSleeps1 - linesSleeps0) / seconds);
  if (serPid) {
    const double serShare = 100.0 * (serCpu1 - serCpu0) / seconds;
    std::printf("ser2net, the same %d lines:    CPU %6.2f %% of a core (%.3f %% each)\n", count,
                serShare, serShare / count);
  }
  std::printf("zq-ctl watch, 1 processor: CPU %6.2f %% of a core                RSS %ld kB\n",
              ctlShare, ctlRss);
  std::printf("a bare 1 ms timer:         CPU %6.2f %% of a core\n", timerShare);
  std::printf("  per processor, hub / zq-ctl watch: CPU %.2f  RSS %.2f;  hub / bare timer: %.3f\n",
              ctlShare > 0 ? hubShare / count / ctlShare : 0,
              static_cast<double>(hubRss) / count / ctlRss,
              timerShare > 0 ? hubShare / count / timerShare : 0);
  sockets.clear();
  for (QProcess* p : {&hub, &watch, &timer, ser2net.get()}) {
    if (!p) continue;
    p->terminate();
    p->waitForFinished(5000);
  }
  for (auto& p : processors) {
    p->terminate();
    p->waitForFinished(5000);
  }
  return 0;
}

// The flood's effect on a line: a hub with one processor, and a client that floods it
// (40,000 snapshot requests on a WebSocket and 20,000 pipelined GETs, written in one go
// and read without a look) `rounds` times. Told: how long each flood took the hub, and
// what the line did meanwhile (its events as a quiet watcher saw them, retransmissions).
int lineFlood(int rounds) {
  QTemporaryDir dir;
  QProcess vproc, hub;
  vproc.start(QStringLiteral(ZQ_VPROC_PATH),
              {QStringLiteral("--link"), dir.filePath(QStringLiteral("tty"))});
  const QString line = firstLine(vproc);
  vproc.setReadChannel(QProcess::StandardError);
  hub.start(QStringLiteral(ZQ_HUB_PATH),
            {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
             QStringLiteral("--no-unix-socket"), QStringLiteral("--device"),
             QStringLiteral("room=") + line});
  const auto m = QRegularExpression(QStringLiteral(":(\\d+)/api/v1")).match(firstLine(hub));
  const quint16 port = static_cast<quint16>(m.captured(1).toUInt());
  QNetworkAccessManager nam;
  auto device = [&] {
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(
        QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/devices/room").arg(port)))));
    spin([&] { return reply->isFinished(); });
    return QJsonDocument::fromJson(reply->readAll()).object();
  };
  spin([&] { return device()[QStringLiteral("line")].toString() == QLatin1String("online"); },
       30000);
  QWebSocket watcher;
  int lineEvents = 0;
  QObject::connect(&watcher, &QWebSocket::textMessageReceived, [&](const QString& text) {
    if (text.contains(QLatin1String(R"("type":"line")"))) ++lineEvents;
  });
  watcher.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(port)));
  spin([&] { return watcher.state() == QAbstractSocket::ConnectedState; });
  const qint64 retransmitted0 =
      device()[QStringLiteral("health")][QStringLiteral("retransmissions")].toInteger();
  std::vector<double> spans;
  auto frame = [](const QByteArray& text) {
    return QByteArray(1, '\x81') + char(0x80 | text.size()) + QByteArray(4, '\0') + text;
  };
  for (int r = 0; r < rounds; ++r) {
    QTcpSocket ws, pipe;
    for (QTcpSocket* s : {&ws, &pipe}) s->connectToHost(QHostAddress::LocalHost, port);
    spin([&] {
      return ws.state() == QAbstractSocket::ConnectedState &&
             pipe.state() == QAbstractSocket::ConnectedState;
    });
    bool wsDone = false, pipeDone = false;
    QByteArray wsTail, pipeTail;
    QObject::connect(&ws, &QTcpSocket::readyRead, [&] {
      const QByteArray got = wsTail + ws.readAll();
      wsDone = wsDone || got.contains(R"("id":"last")");
      wsTail = got.right(16);
    });
    QObject::connect(&pipe, &QTcpSocket::readyRead, [&] {
      const QByteArray got = pipeTail + pipe.readAll();
      pipeDone = pipeDone || got.contains(R"("listeners")");
      pipeTail = got.right(16);
    });
    QElapsedTimer t;
    t.start();
    ws.write(
        "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n" +
        frame(R"({"type":"snapshot"})").repeated(40000) +
        frame(R"({"id":"last","method":"GET","path":"/hub"})"));
    pipe.write(
        QByteArray("GET /api/v1/devices/room HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").repeated(20000) +
        "GET /api/v1/hub HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    spin(
        [&] {
          return (wsDone || ws.state() != QAbstractSocket::ConnectedState) &&
                 (pipeDone || pipe.state() != QAbstractSocket::ConnectedState);
        },
        120000);
    spans.push_back(static_cast<double>(t.elapsed()));
  }
  spin([] { return false; }, 1500);  // a line lost at the end comes back meanwhile
  const qint64 retransmitted =
      device()[QStringLiteral("health")][QStringLiteral("retransmissions")].toInteger() -
      retransmitted0;
  std::printf(
      "%d floods: each passed in p50 %.0f ms (max %.0f ms); the line's events meanwhile: "
      "%d, retransmissions: %lld\n",
      rounds, percentile(spans, 0.5), percentile(spans, 1.0), lineEvents,
      static_cast<long long>(retransmitted));
  for (QProcess* p : {&hub, &vproc}) {
    p->terminate();
    p->waitForFinished(5000);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // `bench_hub get SECONDS [HUB]`, `burst CLIENTS [HUB]`, `flood SECONDS [PROCESSORS [HUB]]`:
  // hub_load.cpp.
  const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
  if (mode == "flood") {
    const int processors = argc > 3 ? std::max(1, atoi(argv[3])) : 10;
    const QString hub = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral(ZQ_HUB_PATH);
    return hubFlood(argc > 2 ? std::max(1, atoi(argv[2])) : 5, processors, hub);
  }
  if (mode == "get" || mode == "burst") {
    const int n = argc > 2 ? std::max(1, atoi(argv[2])) : (mode == "burst" ? 500 : 5);
    const QString hub = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral(ZQ_HUB_PATH);
    if (mode == "get") return hubGetThroughput(n, hub);
    return hubBurst(n, hub);
  }
  if (mode == "timer") return bareTimer();
  if (mode == "line-flood") return lineFlood(argc > 2 ? std::max(1, atoi(argv[2])) : 5);
  if (argc > 1 && QByteArray(argv[1]) == "idle")
    return idle(
        argc > 2 ? std::max(1, atoi(argv[2])) : 50, argc > 3 ? std::max(1, atoi(argv[3])) : 20,
        argc > 4 ? std::max(0, atoi(argv[4])) : 0, argc > 5 && QByteArray(argv[5]) == "ser2net");
  const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
  QTemporaryDir dir;
  QProcess forHub, forCtl, hub;
  forHub.start(QStringLiteral(ZQ_VPROC_PATH),
               {QStringLiteral("--link"), dir.filePath(QStringLiteral("hub"))});
  forCtl.start(
      QStringLiteral(ZQ_VPROC_PATH),
      {QStringLiteral("--link"), dir.filePath(QStringLiteral("ctl")), QStringLiteral("--quiet")});
  const QString hubLine = firstLine(forHub);
  forHub.setReadChannel(QProcess::StandardError);  // its log is not read from now on
  // 100 clients from one address: more than the hub lets in by default.
  QFile config(dir.filePath(QStringLiteral("hub.json")));
  config.open(QIODevice::WriteOnly);
  config.write(R"({"limits": {"connectionsPerAddress": 256}})");
  config.close();
  hub.start(QStringLiteral(ZQ_HUB_PATH),
            {QStringLiteral("--config"), config.fileName(), QStringLiteral("--listen"),
             QStringLiteral("127.0.0.1:0"), QStringLiteral("--no-unix-socket"),
             QStringLiteral("--device"), QStringLiteral("room=") + hubLine});
  const auto m = QRegularExpression(QStringLiteral(":(\\d+)/api/v1")).match(firstLine(hub));
  if (!m.hasMatch()) {
    std::fprintf(stderr, "bench_hub: the hub did not start\n");
    return 1;
  }
  const QString base = QStringLiteral("http://127.0.0.1:%1/api/v1").arg(m.captured(1));
  QNetworkAccessManager nam;
  auto call = [&](const QByteArray& method, const QString& path, const QByteArray& body = {}) {
    QNetworkRequest r{QUrl(base + path)};
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(r, method, body));
    spin([&] { return reply->isFinished(); });
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  };
  spin([&] {
    QNetworkRequest r{QUrl(base + QStringLiteral("/devices/room"))};
    std::unique_ptr<QNetworkReply> reply(nam.get(r));
    spin([&] { return reply->isFinished(); });
    return QJsonDocument::fromJson(reply->readAll())[QStringLiteral("line")].toString() ==
           QLatin1String("online");
  });

  // An HTTP PUT, answered once the processor has acknowledged it.
  std::vector<double> put;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer t;
    t.start();
    const int status = call("PUT", QStringLiteral("/devices/room/settings/MusicVolume"),
                            QByteArray("{\"value\":") + QByteArray::number(20 + i % 2) + '}');
    put.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    if (status != 200) std::fprintf(stderr, "bench_hub: PUT answered %d\n", status);
  }

  // zq-ctl on a port of its own, as a script without a hub does it.
  std::vector<double> ctl;
  for (int i = 0; i < std::max(5, rounds / 20); ++i) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(ZQ_CTL_PATH),
            {QStringLiteral("-p"), dir.filePath(QStringLiteral("ctl")), QStringLiteral("set"),
             QStringLiteral("MusicVolume=%1").arg(20 + i % 2)});
    p.waitForFinished(10000);
    ctl.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }

  std::printf("HTTP PUT to the acknowledgement:   p50 %8.3f ms  p99 %8.3f ms  (%d rounds)\n",
              percentile(put, 0.5), percentile(put, 0.99), rounds);
  std::printf("zq-ctl set on its own port:        p50 %8.3f ms  p99 %8.3f ms  (%zu rounds)\n",
              percentile(ctl, 0.5), percentile(ctl, 0.99), ctl.size());
  std::printf("  zq-ctl / hub PUT, p50:           %8.1f\n",
              percentile(ctl, 0.5) / percentile(put, 0.5));

  // A change on the processor's front panel to every WebSocket client.
  double oneClientP50 = 0;
  for (int clients : {1, 10, 100}) {
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    std::vector<int> seen(static_cast<size_t>(clients), 0);
    std::vector<double> latency;
    QElapsedTimer sent;
    int round = 0;
    for (int c = 0; c < clients; ++c) {
      sockets.push_back(std::make_unique<QWebSocket>());
      QObject::connect(sockets.back().get(), &QWebSocket::textMessageReceived,
                       [&, c](const QString& text) {
                         const QJsonObject e = QJsonDocument::fromJson(text.toUtf8()).object();
                         if (e[QStringLiteral("type")] != QStringLiteral("change") ||
                             e[QStringLiteral("setting")] != QStringLiteral("MicVolume") ||
                             e[QStringLiteral("value")].toInt() != 10 + round % 2)
                           return;
                         latency.push_back(static_cast<double>(sent.nsecsElapsed()) / 1e6);
                         seen[static_cast<size_t>(c)] = round;
                       });
      sockets.back()->open(
          QUrl(QString(base).replace(QStringLiteral("http:"), QStringLiteral("ws:")) +
               QStringLiteral("/events")));
    }
    spin([&] {
      return std::all_of(sockets.begin(), sockets.end(), [](const auto& s) {
        return s->state() == QAbstractSocket::ConnectedState;
      });
    });
    const int changeRounds = std::max(10, rounds / 4);
    for (round = 1; round <= changeRounds; ++round) {
      sent.start();
      forHub.write(QByteArray("set MicVolume ") + QByteArray::number(10 + round % 2) + '\n');
      if (!spin([&] {
            return std::all_of(seen.begin(), seen.end(), [&](int r) { return r == round; });
          })) {
        std::fprintf(stderr, "bench_hub: a change did not reach every client\n");
        break;
      }
      // Rounds spaced out: a change typed at once would wait for the processor to end
      // its gap after the last reply and its next poll (3 ms and 5 ms), and time those.
      spin([] { return false; }, kChangeSpacingMs);
    }
    const double p50 = percentile(latency, 0.5);
    if (clients == 1) oneClientP50 = p50;
    std::printf(
        "front-panel change to %3d client(s): p50 %8.3f ms  p99 %8.3f ms  (%.2f x one client)\n",
        clients, p50, percentile(latency, 0.99), oneClientP50 > 0 ? p50 / oneClientP50 : 0);
  }
  hub.terminate();
  hub.waitForFinished(5000);
  for (QProcess* p : {&forHub, &forCtl}) {
    p->terminate();
    p->waitForFinished(5000);
  }
  return 0;
}
