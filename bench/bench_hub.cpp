// zq-hub against the processor's own tools, on virtual processors: an HTTP PUT through
// the hub to the processor's acknowledgement, against `zq-ctl set` on a port of its own
// (which opens the port, connects and takes the whole report first); and one front-panel
// change's way to 1, 10 and 100 WebSocket clients. Percentiles within one run, and the
// ratios between them, which compare across machines.
// Run: build/release/bench/bench_hub [rounds]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWebSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Runs the event loop until `done` or `msecs` have passed.
template <typename F>
bool spin(F done, int msecs = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > msecs) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

QString firstLine(QProcess& p) {
  spin([&] { return p.canReadLine(); });
  return QString::fromUtf8(p.readLine()).trimmed();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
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
