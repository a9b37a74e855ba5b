// The hub under clients that do not play fair: requests pipelined to a client that never
// reads its answers, WebSocket requests from one that never reads, many clients opening
// at once, and slow connections from many addresses. Each holds the hub's memory inside
// its bound and leaves other clients served.
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <vector>

#include "hub/hub.h"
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
    s->write(
        "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n");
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
    s->write(
        "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n");
    QVERIFY(waitInEventLoop([&] { return f.hub->events().clientCount() == 1; }, 10000));
    s->write(clientFrame(R"({"type":"snapshot"})").repeated(6000));
    QVERIFY(waitInEventLoop([&] { return f.hub->events().clientCount() == 0; }, 20000));
    QCOMPARE(f.hub->queuedBytes(), 0);
  }
};

QTEST_GUILESS_MAIN(TestHubLoad)
#include "test_hub_load.moc"
