// zq-hub under load, against references in the same run:
//   get SECONDS     GET /devices/room from 4 connections, one or 16 in flight on each,
//                   requests per second, against a bare server (a poll() loop on one
//                   thread) answering the same bytes the hub answered, to the same client;
//   burst CLIENTS   CLIENTS WebSocket clients opening at once against a hub with 100
//                   processors: how many got their snapshot, how long the last took, and
//                   a PUT's time meanwhile;
//   flood MBYTES    a client sending {"type":"snapshot"} requests and never reading, and
//                   one pipelining GETs and never reading: the hub's resident memory
//                   before and after, and another client's GET meanwhile.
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
#include <thread>
#include <vector>

namespace {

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
  std::vector<std::unique_ptr<QWebSocket>> sockets;
  int served = 0, closed = 0;
  QElapsedTimer t;
  double last = 0;
  t.start();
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
  // A PUT while they come in.
  QTcpSocket put;
  put.connectToHost(QHostAddress::LocalHost, venue.port);
  spin([&] { return put.state() == QAbstractSocket::ConnectedState; }, 10000);
  std::vector<double> puts;
  for (int i = 0; served + closed < clients && i < 2000; ++i) {
    const QByteArray body = "{\"value\":" + QByteArray::number(20 + i % 2) + "}";
    QElapsedTimer p;
    p.start();
    put.write("PUT /api/v1/devices/room/settings/MusicVolume HTTP/1.1\r\nContent-Length: " +
              QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray got;
    spin(
        [&] {
          got += put.readAll();
          return got.contains("}");
        },
        10000);
    puts.push_back(static_cast<double>(p.nsecsElapsed()) / 1e6);
  }
  spin([&] { return served + closed >= clients; }, 60000);
  std::sort(puts.begin(), puts.end());
  std::printf(
      "%d WebSocket clients at once, %d processors: %d served, %d closed, last snapshot "
      "after %.0f ms\n",
      clients, kProcessors, served, closed, last);
  if (!puts.empty())
    std::printf("  PUT meanwhile (%zu): p50 %.2f ms  p99 %.2f ms  max %.2f ms\n", puts.size(),
                puts[puts.size() / 2], puts[std::min(puts.size() - 1, puts.size() * 99 / 100)],
                puts.back());
  return 0;
}

int hubFlood(int megabytes, const QString& program) {
  Venue venue(1, program);
  if (!venue.allOnline(1)) {
    std::fprintf(stderr, "bench_hub: the processor did not come online\n");
    return 1;
  }
  const long before = residentKb(venue.hub.processId());
  auto neverReading = [&] {
    auto s = std::make_unique<QTcpSocket>();
    s->connectToHost(QHostAddress::LocalHost, venue.port);
    s->waitForConnected(5000);
    s->setReadBufferSize(1);
    const int small = 4096;
    ::setsockopt(static_cast<int>(s->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small,
                 sizeof small);
    return s;
  };
  // Pipelined GETs.
  auto http = neverReading();
  const QByteArray get = "GET /api/v1/devices/room HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  http->write(get.repeated(static_cast<qsizetype>(megabytes) * 1024 * 1024 / get.size()));
  // Snapshot requests on a WebSocket.
  auto ws = neverReading();
  ws->write(
      "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\n\r\n");
  spin([] { return false; }, 500);
  QByteArray frame = "\x81\x93" + QByteArray(4, '\0') + R"({"type":"snapshot"})";
  ws->write(frame.repeated(static_cast<qsizetype>(megabytes) * 1024 * 1024 / frame.size()));
  // Another client's GETs meanwhile, while the flood goes in.
  std::vector<double> others;
  long peak = before;
  QElapsedTimer span;
  span.start();
  while (span.elapsed() < 10000) {
    QElapsedTimer g;
    g.start();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, venue.port);
    spin([&] { return s.state() == QAbstractSocket::ConnectedState; }, 5000);
    s.write("GET /api/v1/devices/room HTTP/1.1\r\nConnection: close\r\n\r\n");
    QByteArray got;
    spin(
        [&] {
          got += s.readAll();
          return s.state() != QAbstractSocket::ConnectedState && got.contains("}");
        },
        10000);
    others.push_back(static_cast<double>(g.nsecsElapsed()) / 1e6);
    peak = std::max(peak, residentKb(venue.hub.processId()));
    spin([] { return false; }, 20);
  }
  std::sort(others.begin(), others.end());
  std::printf("flood of %d MB of requests, never read (pipelined GET and WebSocket snapshots):\n",
              megabytes);
  std::printf("  hub RSS before %ld kB, at most %ld kB during 10 s\n", before, peak);
  std::printf("  another client's GET (%zu): p50 %.2f ms  p99 %.2f ms  max %.2f ms\n",
              others.size(), others[others.size() / 2],
              others[std::min(others.size() - 1, others.size() * 99 / 100)], others.back());
  return 0;
}
