// The hub under clients that do not play fair: requests pipelined to a client that never
// reads its answers, WebSocket requests from one that never reads, many clients opening
// at once, and slow connections from many addresses. Each holds the hub's memory inside
// its bound and leaves other clients served.
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "hub/hub.h"
#include "hub/listeners.h"
#include "link/parameters.h"
#include "support/fake_processor.h"
#include "support/hub_client.h"
#include "support/wait_for.h"

namespace {

// A hub on a free loopback port with `count` processors, room1, room2, ...
struct LoadFixture {
  QTemporaryDir dir;
  std::vector<std::unique_ptr<FakeProcessor>> rooms;
  std::unique_ptr<hub::Hub> hub;
  std::unique_ptr<HubClient> client;

  explicit LoadFixture(int count = 2, const std::function<void(hub::HubConfig&)>& adjust = {}) {
    hub::HubConfig c;
    c.listen = {{QHostAddress(QHostAddress::LocalHost), 0}};
    c.presetFolder = dir.filePath(QStringLiteral("presets"));
    QList<hub::Processor*> processors;
    for (int i = 1; i <= count; ++i) {
      hub::DeviceConfig d;
      d.id = QStringLiteral("room%1").arg(i);
      d.nameEn = QStringLiteral("Room %1").arg(i);
      d.address = QStringLiteral("/dev/ttyUSB%1").arg(i);
      c.devices.append(d);
      rooms.push_back(std::make_unique<FakeProcessor>());
      processors.append(rooms.back().get());
    }
    if (adjust) adjust(c);
    hub = std::make_unique<hub::Hub>(c, processors);
    QString error;
    if (!hub->listen(error)) qFatal("%s", qPrintable(error));
    client = std::make_unique<HubClient>(port());
  }
  quint16 port() const { return hub->ports().first(); }
};

// A WebSocket upgrade's head, without the blank line that ends it.
const QByteArray kUpgrade =
    "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13";

// Runs the event loop until the hub's queued bytes have stayed the same for a while, or
// have passed `ceiling`; returns them.
qint64 settle(const hub::Hub& hub, qint64 ceiling) {
  qint64 last = -1;
  for (int same = 0; same < 30 && hub.queuedBytes() <= ceiling;) {
    waitInEventLoop([] { return false; }, 10);
    same = hub.queuedBytes() == last ? same + 1 : 0;
    last = hub.queuedBytes();
  }
  return hub.queuedBytes();
}

// A connected socket that reads nothing: Qt takes one byte, and the kernel's buffers
// (some MiB on loopback) fill up.
std::unique_ptr<QTcpSocket> neverReading(quint16 port) {
  auto s = std::make_unique<QTcpSocket>();
  s->connectToHost(QHostAddress::LocalHost, port);
  if (!s->waitForConnected(5000)) return nullptr;
  s->setReadBufferSize(1);
  return s;
}

// A text frame as a client sends it (masked, here with the zero mask).
QByteArray clientFrame(const QByteArray& text) {
  QByteArray f;
  f += char(0x81);
  f += char(0x80 | text.size());  // shorter than 126
  f += QByteArray(4, '\0');
  return f + text;
}

// `count` clients asking for the event stream whose heads the hub reads all in one turn,
// as it does when they come together: the hub's side of each connection is handed to
// it as its HTTP reader would, one after the other, before the event loop runs again.
struct Burst {
  QTcpServer server;
  std::vector<std::unique_ptr<QTcpSocket>> clients;
  std::vector<QByteArray> got;
  std::vector<std::optional<hub::HttpResponse>> refusals;

  Burst(hub::Hub& hub, int count) {
    server.listen(QHostAddress::LocalHost);
    const QByteArray head = kUpgrade;
    std::vector<QTcpSocket*> accepted;
    for (int i = 0; i < count; ++i) {
      clients.push_back(std::make_unique<QTcpSocket>());
      clients.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
      clients.back()->write(head + "\r\n\r\n");
      if (!clients.back()->waitForConnected(5000) || !clients.back()->flush() ||
          !server.waitForNewConnection(5000))
        return;
      accepted.push_back(server.nextPendingConnection());
    }
    for (QTcpSocket* s : accepted) {
      while (s->bytesAvailable() < head.size() + 4 && s->waitForReadyRead(5000)) {
      }
      hub::HttpRequest request = *hub::parseHead(head).request;
      request.peer = s->peerAddress();
      refusals.push_back(hub.checkUpgrade(request));
      if (refusals.back())
        delete s;
      else
        hub.takeUpgrade(s, request);
    }
    got.resize(clients.size());
  }
  // Reads until each client has `text` or is closed.
  bool readUntil(const QByteArray& text) {
    return waitInEventLoop(
        [&] {
          bool all = true;
          for (size_t i = 0; i < clients.size(); ++i) {
            got[i] += clients[i]->readAll();
            all = all &&
                  (got[i].contains(text) || clients[i]->state() != QAbstractSocket::ConnectedState);
          }
          return all;
        },
        60000);
  }
};

}  // namespace

class TestHubLoad : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

  // 6,000 pipelined GETs whose answers are never read: the hub stops reading once the
  // answers queued pass the bound, goes on serving others, and gives every answer in
  // order once the client reads.
  void pipelinedRequestsWaitForTheClientToRead() {
    LoadFixture f;
    const qint64 bound = hub::Limits().answerQueueBytes;
    const qint64 answer = f.client->get(QStringLiteral("/devices/room1")).body.size() + 200;
    auto s = neverReading(f.port());
    QVERIFY(s);
    const QByteArray get = "GET /api/v1/devices/room1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    constexpr int kRequests = 6000;
    s->write(get.repeated(kRequests));
    const qint64 queued = settle(*f.hub, 4 * bound);
    QVERIFY2(queued <= bound + answer, qPrintable(QString::number(queued)));
    QVERIFY(queued > 0);
    QCOMPARE(f.client->get(QStringLiteral("/devices")).status, 200);

    s->setReadBufferSize(0);
    QByteArray got;
    auto answers = [&] {
      got += s->readAll();
      return got.count("HTTP/1.1 200 OK") == kRequests;
    };
    QVERIFY(waitInEventLoop(answers, 60000));
  }

  // A client that reads nothing for too long is closed, and its memory goes with it.
  void aClientThatNeverReadsIsClosed() {
    LoadFixture f(2, [](hub::HubConfig& c) { c.limits.stalledMsecs = 100; });
    auto s = neverReading(f.port());
    QVERIFY(s);
    s->write(QByteArray("GET /api/v1/devices/room1 HTTP/1.1\r\n\r\n").repeated(6000));
    QVERIFY(waitInEventLoop([&] { return f.hub->queuedBytes() > 0; }, 20000));
    QVERIFY(waitInEventLoop([&] { return f.hub->queuedBytes() == 0; }, 20000));
  }

  // {"type":"snapshot"} requests from a WebSocket client that never reads: the hub holds
  // them back with the socket's reading, answers them all in turn once the client reads,
  // and answers others meanwhile.
  void webSocketRequestsWaitForTheClientToRead() {
    LoadFixture f;
    const qint64 bound = hub::Limits().answerQueueBytes;
    const qint64 body = hub::Limits().bodyBytes;
    auto s = neverReading(f.port());
    QVERIFY(s);
    s->write(kUpgrade + "\r\n\r\n");
    QVERIFY(waitInEventLoop([&] { return f.hub->events().clientCount() == 1; }, 10000));
    const qint64 snapshot = f.hub->queuedBytes() + 200;
    constexpr int kRequests = 6000;
    s->write(clientFrame(R"({"type":"snapshot"})").repeated(kRequests));
    const qint64 queued = settle(*f.hub, 4 * bound + 4 * body);
    QVERIFY2(queued <= bound + snapshot + 4 * body, qPrintable(QString::number(queued)));
    QCOMPARE(f.hub->events().clientCount(), 1);
    QCOMPARE(f.client->get(QStringLiteral("/devices/room2")).status, 200);

    s->setReadBufferSize(0);
    QByteArray got;
    auto answers = [&] {
      got += s->readAll();
      return got.count(R"("type":"snapshot")") == kRequests + 1;
    };
    QVERIFY(waitInEventLoop(answers, 60000));
    QCOMPARE(f.hub->events().clientCount(), 1);
  }

  void aWebSocketClientThatNeverReadsIsDropped() {
    LoadFixture f(2, [](hub::HubConfig& c) { c.limits.stalledMsecs = 100; });
    auto s = neverReading(f.port());
    QVERIFY(s);
    s->write(kUpgrade + "\r\n\r\n");
    QVERIFY(waitInEventLoop([&] { return f.hub->events().clientCount() == 1; }, 10000));
    s->write(clientFrame(R"({"type":"snapshot"})").repeated(6000));
    QVERIFY(waitInEventLoop([&] { return f.hub->events().clientCount() == 0; }, 20000));
    QCOMPARE(f.hub->queuedBytes(), 0);
  }

  // Eight clients that read everything send a thousand snapshot requests each, and then
  // another client one request, all read by the hub in one turn: the other client's
  // answer comes after a turn of each of them, not after all they could be sent at once.
  void clientsTakeTurns() {
    LoadFixture f(1);
    constexpr int kFlooders = 8;
    constexpr int kRequests = 1000;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<QByteArray> got(kFlooders + 1);
    for (int i = 0; i <= kFlooders; ++i) {
      clients.push_back(std::make_unique<QTcpSocket>());
      clients.back()->connectToHost(QHostAddress::LocalHost, f.port());
      QVERIFY(clients.back()->waitForConnected(5000));
      clients.back()->write(kUpgrade + "\r\n\r\n");
      QVERIFY(waitInEventLoop(
          [&] {
            got[i] += clients[i]->readAll();
            return got[i].contains(R"("type":"snapshot")");
          },
          10000));
    }
    const qint64 snapshot = got[0].size();
    for (int i = 0; i < kFlooders; ++i) {
      clients[i]->write(clientFrame(R"({"type":"snapshot"})").repeated(kRequests));
      QVERIFY(clients[i]->flush());
    }
    QTcpSocket& other = *clients[kFlooders];
    other.write(clientFrame(R"({"id":7,"method":"GET","path":"/devices/room1"})"));
    QVERIFY(other.flush());
    QByteArray answer;
    int served = 0;
    QVERIFY(waitInEventLoop(
        [&] {
          for (int i = 0; i < kFlooders; ++i) clients[i]->readAll();
          answer += other.readAll();
          served = kFlooders * kRequests - f.hub->events().waitingRequests();
          return answer.contains(R"("type":"result")");
        },
        20000));
    // Before, each of them had its answers written until its queue was full (256 KiB)
    // before the other's request was read; now a slice each, and a few more slices
    // while the answer reaches the other client.
    const qint64 slice = hub::EventStream::kSliceBytes / snapshot + 1;
    QVERIFY2(served <= 2 * kFlooders * slice,
             qPrintable(QStringLiteral("%1 requests of the flood first").arg(served)));
  }

  // 300 phones opening the event stream at once (after a Wi-Fi drop, a hub restart),
  // their handshakes all read before the first is answered: every one is answered, in
  // turn, and gets its snapshot.
  void aBurstOfClientsIsServed() {
    LoadFixture f(20);
    Burst burst(*f.hub, 300);
    QCOMPARE(burst.refusals.size(), size_t(300));
    QVERIFY(burst.readUntil(R"("type":"snapshot")"));
    for (const QByteArray& answer : burst.got)
      QVERIFY2(answer.startsWith("HTTP/1.1 101") && answer.contains(R"("type":"snapshot")"),
               answer.left(300));
    QCOMPARE(f.hub->events().clientCount(), 300);
    QCOMPARE(f.hub->events().pendingHandshakes(), 0);
  }

  // Beyond the handshakes that may wait, a clean refusal that says when to come back.
  void handshakesBeyondTheBoundAreToldToComeBack() {
    LoadFixture f(2, [](hub::HubConfig& c) { c.limits.pendingHandshakes = 5; });
    Burst burst(*f.hub, 8);
    QCOMPARE(burst.refusals.size(), size_t(8));
    for (size_t i = 0; i < 8; ++i) {
      QCOMPARE(burst.refusals[i].has_value(), i >= 5);
      if (!burst.refusals[i]) continue;
      const hub::HttpResponse& r = *burst.refusals[i];
      QCOMPARE(r.status, 503);
      QVERIFY(r.body.contains("hub_busy"));
      QVERIFY(r.headers.contains(std::pair{QByteArray("Retry-After"), QByteArray("1")}));
    }
    QVERIFY(burst.readUntil(R"("type":"snapshot")"));
    QCOMPARE(f.hub->events().clientCount(), 5);
    // Answered, their places are free again.
    QCOMPARE(f.hub->events().pendingHandshakes(), 0);
  }

  // A burst of connections is taken a few at each turn of the loop, the rest waiting in
  // the kernel's queue: not all set up in one turn while every other client waits.
  void aBurstOfConnectionsIsTakenInTurns() {
    struct Service : hub::HttpService {
      void handle(const hub::HttpRequest&, hub::Responder) override {}
      std::optional<hub::HttpResponse> checkUpgrade(const hub::HttpRequest&) override {
        return std::nullopt;
      }
      void takeUpgrade(QTcpSocket* socket, const hub::HttpRequest&) override {
        socket->deleteLater();
      }
    } service;
    hub::Limits limits;
    limits.connectionsPerAddress = limits.connections = 512;
    hub::TcpListener listener(limits, service);
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    constexpr int kBurst = 200;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < kBurst; ++i) {
      clients.push_back(std::make_unique<QTcpSocket>());
      clients.back()->connectToHost(QHostAddress::LocalHost, listener.serverPort());
      QVERIFY(clients.back()->waitForConnected(5000));
    }
    const auto taken = [&] {
      return listener.findChildren<hub::HttpConnection*>(Qt::FindDirectChildrenOnly).size();
    };
    QCoreApplication::processEvents();  // one turn
    const qsizetype first = taken();
    QVERIFY2(first > 0 && first <= kBurst / 4, qPrintable(QString::number(first)));
    QVERIFY(waitInEventLoop([&] { return taken() == kBurst; }, 10000));
  }

  // Slow connections that never finish a head (a byte every few seconds), from several
  // addresses, up to every cap: each newcomer takes the place of the one that has
  // waited longest, whatever its address, and is answered.
  void slowConnectionsGiveWayToClients() {
    LoadFixture f(2, [](hub::HubConfig& c) {
      c.limits.connectionsPerAddress = 4;
      c.limits.connections = 8;
    });
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (const char* from : {"127.0.0.2", "127.0.0.3"})
      for (int i = 0; i < 4; ++i) {
        slow.push_back(std::make_unique<QTcpSocket>());
        slow.back()->bind(QHostAddress(QString::fromLatin1(from)));
        slow.back()->connectToHost(QHostAddress::LocalHost, f.port());
        QVERIFY(slow.back()->waitForConnected(5000));
        slow.back()->write("GET /api/v1/devices HTTP/1.1\r\nHost: 1");
      }
    auto open = [&] {
      int n = 0;
      for (const auto& s : slow) n += s->state() == QAbstractSocket::ConnectedState ? 1 : 0;
      return n;
    };
    QVERIFY(waitInEventLoop([&] { return f.hub->queuedBytes() == 0; }, 5000));
    // Newcomers from a full address, then from others while all places are taken; they
    // stay connected, and keep their places.
    std::vector<std::unique_ptr<QTcpSocket>> newcomers;
    for (const char* from : {"127.0.0.2", "127.0.0.4", "127.0.0.5"}) {
      newcomers.push_back(std::make_unique<QTcpSocket>());
      QTcpSocket& s = *newcomers.back();
      s.bind(QHostAddress(QString::fromLatin1(from)));
      s.connectToHost(QHostAddress::LocalHost, f.port());
      QVERIFY(s.waitForConnected(5000));
      s.write("GET /api/v1/devices HTTP/1.1\r\n\r\n");
      QByteArray got;
      QVERIFY(waitInEventLoop(
          [&] {
            got += s.readAll();
            return got.contains("\r\n\r\n") || s.state() != QAbstractSocket::ConnectedState;
          },
          10000));
      QVERIFY2(got.startsWith("HTTP/1.1 200"), from);
    }
    // The three that had waited longest went.
    QVERIFY(waitInEventLoop([&] { return open() == 5; }, 10000));
    for (int i = 0; i < 3; ++i) QCOMPARE(slow[i]->state(), QAbstractSocket::UnconnectedState);
  }

  // Connections whose requests came with credentials keep their places: a newcomer
  // beyond the cap is refused at once.
  void clientsKeepTheirPlaces() {
    LoadFixture f(2, [](hub::HubConfig& c) { c.limits.connectionsPerAddress = 3; });
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 3; ++i) {
      clients.push_back(std::make_unique<QTcpSocket>());
      clients.back()->connectToHost(QHostAddress::LocalHost, f.port());
      QVERIFY(clients.back()->waitForConnected(5000));
      clients.back()->write("GET /api/v1/devices HTTP/1.1\r\n\r\n");
      QVERIFY(waitInEventLoop([&] { return clients.back()->bytesAvailable() > 0; }, 10000));
    }
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, f.port());
    QByteArray got;
    QVERIFY(waitInEventLoop(
        [&] {
          got += late.readAll();
          return got.contains("\r\n\r\n");
        },
        10000));
    QVERIFY2(got.startsWith("HTTP/1.1 503"), got);
    for (const auto& c : clients) QCOMPARE(c->state(), QAbstractSocket::ConnectedState);
  }

  // A head must be complete soon after its first byte; a connection that sends nothing
  // waits as long as a keep-alive connection may.
  void aHeadHasLittleTime() {
    LoadFixture f(2, [](hub::HubConfig& c) { c.limits.headMsecs = 100; });
    QTcpSocket idle, trickling;
    idle.connectToHost(QHostAddress::LocalHost, f.port());
    trickling.connectToHost(QHostAddress::LocalHost, f.port());
    QVERIFY(idle.waitForConnected(5000) && trickling.waitForConnected(5000));
    trickling.write("GET /api/v1/devices HTTP/1.1\r\n");
    QVERIFY(waitInEventLoop([&] { return trickling.state() == QAbstractSocket::UnconnectedState; },
                            10000));
    QCOMPARE(idle.state(), QAbstractSocket::ConnectedState);
  }

  void slotsByAddress_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("one IPv4 address") << "192.0.2.1"
                                      << "192.0.2.1" << true;
    QTest::newRow("two IPv4 addresses") << "192.0.2.1"
                                        << "192.0.2.2" << false;
    QTest::newRow("IPv4 on a dual-stack listener") << "::ffff:192.0.2.1"
                                                   << "192.0.2.1" << true;
    QTest::newRow("one /64") << "2001:db8:1:2::1"
                             << "2001:db8:1:2:ffff:ffff:ffff:fffe" << true;
    QTest::newRow("two /64s") << "2001:db8:1:2::1"
                              << "2001:db8:1:3::1" << false;
  }
  void slotsByAddress() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(hub::addressSlot(QHostAddress(a)) == hub::addressSlot(QHostAddress(b)), same);
  }
};

QTEST_GUILESS_MAIN(TestHubLoad)
#include "test_hub_load.moc"
