// zq-hub under load, against references in the same run:
//   get SECONDS     GET /devices/room from 4 connections, one or 16 in flight on each,
//                   requests per second, against a bare server (a poll() loop on one
//                   thread) answering the same bytes the hub answered, to the same client;
//   burst CLIENTS   CLIENTS WebSocket clients opening at once against a hub with 100
//                   processors: how many got their snapshot, how long the last took, and
//                   another client's GET and PUT meanwhile;
//   flood SECONDS PROCESSORS   against a hub with PROCESSORS processors (10), one flood after
//                   the other (hub_clients.h):
//                   another client's GET and PUT meanwhile, and the hub's resident memory.
// Each takes the hub to run as its last argument (this build's by default), so that
// another build's hub can be measured beside it.
#include "hub_load.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "hub_clients.h"

namespace {

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

long residentKb(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
  return 0;
}

// Virtual processors and a hub owning their lines.
struct Venue {
  QTemporaryDir dir;
  std::vector<std::unique_ptr<QProcess>> processors;
  QProcess hub;
  quint16 port = 0;

  Venue(int count, const QString& program) {
    QFile config(dir.filePath(QStringLiteral("hub.json")));
    config.open(QIODevice::WriteOnly);
    config.write(R"({"limits": {"connectionsPerAddress": 512, "connections": 1024}})");
    config.close();
    QStringList arguments{QStringLiteral("--config"), config.fileName(), QStringLiteral("--listen"),
                          QStringLiteral("127.0.0.1:0"), QStringLiteral("--no-unix-socket")};
    for (int i = 0; i < count; ++i) {
      processors.push_back(std::make_unique<QProcess>());
      const QString link = dir.filePath(QStringLiteral("tty%1").arg(i));
      processors.back()->start(QStringLiteral(ZQ_VPROC_PATH),
                               {QStringLiteral("--link"), link, QStringLiteral("--quiet")});
      // Quiet: it prints nothing, and its line is there once the link is.
      spin([&] { return QFile::exists(link); }, 10000);
      arguments << QStringLiteral("--device")
                << (i == 0 ? QStringLiteral("room=") : QStringLiteral("room%1=").arg(i)) + link;
    }
    hub.start(program, arguments);
    spin([&] { return hub.canReadLine(); }, 10000);
    const auto m = QRegularExpression(QStringLiteral(":(\\d+)/api/v1"))
                       .match(QString::fromUtf8(hub.readLine()));
    port = static_cast<quint16>(m.captured(1).toUInt());
  }
  ~Venue() {
    hub.terminate();
    hub.waitForFinished(5000);
    for (auto& p : processors) {
      p->terminate();
      p->waitForFinished(5000);
    }
  }
  // One whole answer to `request` on a connection of its own.
  QByteArray ask(const QByteArray& request) const {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    s.waitForConnected(5000);
    s.write(request);
    QByteArray got;
    while (s.waitForReadyRead(5000)) got += s.readAll();
    return got;
  }
  bool allOnline(int count) const {
    return spin(
        [&] {
          return ask("GET /api/v1/devices HTTP/1.1\r\nConnection: close\r\n\r\n")
                     .count("\"line\":\"online\"") == count;
        },
        60000);
  }
};

// Requests on `connections` blocking sockets, each in a thread of its own, `depth` of
// them in flight on each (pipelined), for `seconds`: answers per second. An answer is
// counted by its head's end.
double pipelined(quint16 port, const QByteArray& request, int connections, int depth, int seconds) {
  std::atomic<long> answers{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < connections; ++c)
    threads.emplace_back([&] {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(port);
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
      const QByteArray batch = request.repeated(depth);  // in flight on each connection
      QByteArray pending;
      char buffer[1 << 16];
      long inFlight = 0;
      while (!stop) {
        if (inFlight == 0) {
          if (::write(fd, batch.constData(), static_cast<size_t>(batch.size())) <= 0) break;
          inFlight = depth;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, n);
        // Bodies are never split by "\r\n\r\n" in JSON; each head's end is one answer.
        qsizetype at = 0, found = 0;
        while ((at = pending.indexOf("\r\n\r\n", at)) >= 0) {
          at += 4;
          ++found;
        }
        if (found > 0) {
          // Keep only what follows the last head's end (the rest of its body).
          pending = pending.mid(pending.lastIndexOf("\r\n\r\n") + 4);
          answers += found;
          inFlight -= found;
          if (inFlight < 0) inFlight = 0;
        }
      }
      ::close(fd);
    });
  QThread::sleep(static_cast<unsigned long>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  return static_cast<double>(answers) / seconds;
}

// A server that answers every request it reads with `answer`, counting requests by
// their heads' ends: what a program does that only sends bytes it already has, on one
// thread polling its connections as the hub's one event loop does.
struct BareServer {
  QByteArray answer;
  int fd = -1;
  quint16 port = 0;
  std::thread thread;
  std::atomic<bool> stop{false};

  explicit BareServer(QByteArray a) : answer(std::move(a)) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    ::listen(fd, 64);
    thread = std::thread([this] { run(); });
  }
  void run() {
    std::vector<pollfd> fds{{fd, POLLIN, 0}};
    std::vector<QByteArray> pending(1);
    char buffer[1 << 16];
    while (!stop) {
      if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        fds.push_back({::accept(fd, nullptr, nullptr), POLLIN, 0});
        pending.emplace_back();
      }
      for (size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP)) || fds[i].fd < 0) continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          continue;
        }
        pending[i].append(buffer, n);
        QByteArray out;
        qsizetype at;
        while ((at = pending[i].indexOf("\r\n\r\n")) >= 0) {
          pending[i].remove(0, at + 4);
          out += answer;
        }
        if (!out.isEmpty()) {
          // As a socket's buffer does: written whole, waiting while the kernel is full.
          for (qsizetype done = 0; done < out.size();) {
            const ssize_t w =
                ::write(fds[i].fd, out.constData() + done, static_cast<size_t>(out.size() - done));
            if (w <= 0) break;
            done += w;
          }
        }
      }
    }
    for (size_t i = 1; i < fds.size(); ++i)
      if (fds[i].fd >= 0) ::close(fds[i].fd);
  }
  ~BareServer() {
    stop = true;
    thread.join();
    ::close(fd);
  }
};

}  // namespace

int hubGetThroughput(int seconds, const QString& program) {
  Venue venue(1, program);
  if (!venue.allOnline(1)) {
    std::fprintf(stderr, "bench_hub: the processor did not come online\n");
    return 1;
  }
  const QByteArray request = "GET /api/v1/devices/room HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  QByteArray answer = venue.ask("GET /api/v1/devices/room HTTP/1.1\r\nConnection: close\r\n\r\n");
  answer.replace("Connection: close\r\n", "");
  BareServer server(answer);
  std::printf("GET /devices/room (%lld bytes) on 4 connections, requests/s:\n",
              static_cast<long long>(answer.size()));
  for (int depth : {1, 16}) {
    const double hub = pipelined(venue.port, request, 4, depth, seconds);
    const double bare = pipelined(server.port, request, 4, depth, seconds);
    std::printf("  %2d in flight each: hub %8.0f  bare server %8.0f  hub / bare %.2f\n", depth, hub,
                bare, bare > 0 ? hub / bare : 0);
  }
  return 0;
}

int hubBurst(int clients, const QString& program) {
  constexpr int kProcessors = 100;
  Venue venue(kProcessors, program);
  if (!venue.allOnline(kProcessors)) {
    std::fprintf(stderr, "bench_hub: not every processor came online\n");
    return 1;
  }
  // Another client's GET and PUT while they come in, from a thread of its own: the
  // benchmark's thread is busy receiving the snapshots. Ten bursts in a row, for enough
  // of its requests to tell a p99; only those begun during a burst are kept.
  constexpr int kBursts = 10;
  Prober prober(venue.port, 1);
  std::vector<double> lasts;
  int served = 0, closed = 0;
  for (int burst = 0; burst < kBursts; ++burst) {
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    served = closed = 0;
    QElapsedTimer t;
    double last = 0;
    t.start();
    prober.keep(true);
    for (int c = 0; c < clients; ++c) {
      sockets.push_back(std::make_unique<QWebSocket>());
      QWebSocket* s = sockets.back().get();
      QObject::connect(s, &QWebSocket::textMessageReceived, [&, s](const QString& text) {
        if (!text.contains(QLatin1String(R"("type":"snapshot")")) || s->property("got").toBool())
          return;
        s->setProperty("got", true);
        ++served;
        last = static_cast<double>(t.nsecsElapsed()) / 1e6;
      });
      QObject::connect(s, &QWebSocket::disconnected, [&] { ++closed; });
      s->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/v1/events").arg(venue.port)));
    }
    spin([&] { return served + closed >= clients; }, 60000);
    prober.keep(false);
    lasts.push_back(last);
    std::printf("burst %d: %d WebSocket clients at once, %d processors: %d served, %d closed\n",
                burst + 1, clients, kProcessors, served, closed);
    for (auto& s : sockets) s->disconnect();
    sockets.clear();
    spin([] { return false; }, 200);
  }
  const Prober::Times times = prober.stop();
  std::printf("  the last snapshot after p50 %.0f ms, max %.0f ms\n", percentile(lasts, 0.5),
              percentile(lasts, 1.0));
  std::printf("  meanwhile (%zu rounds, %d failed): GET p50 %.2f ms  p99 %.2f ms  max %.2f ms\n",
              times.get.size(), times.failed, percentile(times.get, 0.5),
              percentile(times.get, 0.99), percentile(times.get, 1.0));
  std::printf("                                 PUT p50 %.2f ms  p99 %.2f ms  max %.2f ms\n",
              percentile(times.put, 0.5), percentile(times.put, 0.99), percentile(times.put, 1.0));
  std::printf("                  GET on a new connection p50 %.2f ms  p99 %.2f ms  max %.2f ms\n",
              percentile(times.fresh, 0.5), percentile(times.fresh, 0.99),
              percentile(times.fresh, 1.0));
  return 0;
}

int hubFlood(int seconds, int processors, const QString& program) {
  Venue venue(processors, program);
  if (!venue.allOnline(processors)) {
    std::fprintf(stderr, "bench_hub: not every processor came online\n");
    return 1;
  }
  std::printf("floods of %d s each, %d processors; another client meanwhile (ms):\n", seconds,
              processors);
  std::printf("%-46s %-19s %-19s %-19s %s\n", "", "GET p50 p99 max", "PUT p50 p99 max",
              "new conn. GET p99", "hub RSS peak");
  const std::vector<std::optional<Flood>> floods{
      std::nullopt,          Flood::SnapshotsRead,   Flood::SnapshotsSlow, Flood::SnapshotsNever,
      Flood::PipelinedNever, Flood::ManyConnections, Flood::ManySnapshots};
  for (const auto& kind : floods) {
    std::unique_ptr<Flooder> flood;
    if (kind) flood = std::make_unique<Flooder>(*kind, venue.port);
    // The flood under way first.
    QThread::msleep(500);
    Prober prober(venue.port);
    long peak = 0;
    QElapsedTimer span;
    span.start();
    while (span.elapsed() < seconds * 1000) {
      peak = std::max(peak, residentKb(venue.hub.processId()));
      QThread::msleep(100);
    }
    const Prober::Times times = prober.stop();
    const long requests = flood ? flood->requests() : 0;
    const int reconnects = flood ? flood->reconnects() : 0;
    const double megabytes = flood ? static_cast<double>(flood->bytesRead()) / 1e6 : 0;
    flood.reset();
    const auto row = [](const std::vector<double>& v) {
      return QByteArray::number(percentile(v, 0.5), 'f', 2) + ' ' +
             QByteArray::number(percentile(v, 0.99), 'f', 2) + ' ' +
             QByteArray::number(percentile(v, 1.0), 'f', 1);
    };
    std::printf("%-46s %-19s %-19s %-19.2f %ld kB\n", kind ? floodName(*kind) : "no flood",
                row(times.get).constData(), row(times.put).constData(),
                percentile(times.fresh, 0.99), peak);
    std::printf(
        "%-46s (%zu rounds, %d failed; the flood: %ld requests, %.1f MB read, %d reconnects)\n", "",
        times.get.size(), times.failed, requests, megabytes, reconnects);
    // What the flood left queued goes before the next.
    QThread::msleep(500);
  }
  return 0;
}
