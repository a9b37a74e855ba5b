// A hub's device over its Unix socket, against a hub of the test's own: the upgrade's
// answer with the line's first bytes behind it in the same write, and the line kept
// through the reads and flushes of a program held up by a busy machine, whose waits
// find nothing to read or a hub that is slow to read.
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "netline/hub_port.h"
#include "support/raw_peer.h"

using platform::HubPort;
using platform::PortAddress;
using test::waitFor;

namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// The hub's side: takes the upgrade and answers it, with `first` right behind the head.
struct FakeHub {
  QTemporaryDir dir;
  QLocalServer server;
  QLocalSocket* line = nullptr;
  QByteArray request;

  FakeHub() { server.listen(dir.filePath(QStringLiteral("hub.sock"))); }
  QString address() const {
    return QStringLiteral("hub+unix:%1#hall").arg(server.fullServerName());
  }
  bool upgrade(const QByteArray& first) {
    if (!waitFor([&] { return server.hasPendingConnections(); })) return false;
    line = server.nextPendingConnection();
    if (!waitFor([&] {
          request += line->readAll();
          return request.contains("\r\n\r\n");
        }))
      return false;
    line->write(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: zq-line\r\nConnection: Upgrade\r\n\r\n" +
        first);
    return line->flush();
  }
};

}  // namespace

class HubPortTest : public QObject {
  Q_OBJECT

 private slots:
  // What the program wrote before the line was up follows the upgrade; the bytes that
  // came in the same read as the answer's head are the line's.
  void upgradeAndFirstBytes() {
    FakeHub hub;
    HubPort port(*PortAddress::parse(hub.address()));
    QVERIFY(port.open());
    port.write(hex("AA000253"));
    QVERIFY(hub.upgrade(hex("AA")));
    QVERIFY(hub.request.startsWith("GET /api/v1/devices/hall/line HTTP/1.1\r\n"));
    QVERIFY(hub.request.contains("\r\nUpgrade: zq-line\r\n"));
    QVERIFY(port.waitForLine(HubPort::kConnectBoundMs));
    QVERIFY(waitFor([&] { return port.inBufferCount() == 1; }));
    QCOMPARE(port.readAll(), hex("AA"));
    QVERIFY(waitFor([&] {
      hub.request += hub.line->readAll();
      return hub.request.endsWith(hex("AA000253"));
    }));
  }

  // A program that woke late reads what waits in the system without its event loop;
  // finding nothing there, or a hub that takes no more for now, is no end of the line
  // (to Qt both are a wait that timed out).
  void heldUpReadsAndFlushesKeepTheLine() {
    FakeHub hub;
    HubPort port(*PortAddress::parse(hub.address()));
    QVERIFY(port.open());
    QVERIFY(hub.upgrade({}));
    QVERIFY(port.waitForLine(HubPort::kConnectBoundMs));

    port.receiveWaiting();
    QVERIFY2(port.isOpen(), qPrintable(port.lastErrorText()));
    hub.line->write(hex("AA0D3E0A"));
    QVERIFY(hub.line->flush());  // on the port's side of the socket on return
    port.receiveWaiting();
    QCOMPARE(port.readAll(), hex("AA0D3E0A"));

    // The hub reads nothing while the test runs no event loop: the system's buffer
    // fills, and each flush after that runs out of time.
    port.write(QByteArray(4 << 20, char(0x55)));
    for (int i = 0; i < 8 && port.isOpen(); ++i) port.flushOutput(1);
    QVERIFY2(port.isOpen(), qPrintable(port.lastErrorText()));
    port.receiveWaiting();
    QVERIFY2(port.isOpen(), qPrintable(port.lastErrorText()));

    hub.line->abort();  // the hub goes: that ends the line
    QVERIFY(waitFor([&] { return !port.isOpen(); }));
  }
};

QTEST_GUILESS_MAIN(HubPortTest)
#include "test_hub_port.moc"
