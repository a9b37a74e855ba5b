// The network port against a peer of the test's own: what waits for the connection,
// stale bytes from before it, discarding input that waits in the system, hang-up, a
// host that does not answer, and Telnet with the serial-port option (negotiation, the
// line settings, 0xFF doubled both ways).
#include <QtTest>

#include "netline/rfc2217_codec.h"
#include "netline/tcp_port.h"
#include "support/raw_peer.h"

using platform::PortAddress;
using platform::TcpPort;
using test::RawPeer;
using test::waitFor;

namespace {

// A frame whose check byte is 0xFF, and one with 0xFF as its value: both need
// escaping on a Telnet line.
const QByteArray kCheckFF = QByteArray::fromHex("AA2531FF");
const QByteArray kValueFF = QByteArray::fromHex("AA03FF57");

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// What ser2net 4.3 says first on a telnet(rfc2217) accepter.
const QByteArray kSer2netOpening = hex("fffb03fffd03fffb01fffe01fffd00fffb00fffd2c");

}  // namespace

class TcpPortTest : public QObject {
  Q_OBJECT

 private slots:
  // Bytes written while the connection is being made wait for it; of those, the ones
  // the link discarded never go out. What the device server sends before the first
  // frame (before the client has seen the connection made, and after, as ser2net
  // does once it has opened its serial line) belongs to an earlier session and is
  // dropped.
  void firstFrameAfterStaleBytes() {
    RawPeer peer;
    TcpPort port(*PortAddress::parse(peer.address()));
    QVERIFY(port.open());
    QVERIFY(port.isOpen());  // at once: the connection is made in the background
    QVERIFY(!port.lineUp());
    port.write(hex("AA000055"));
    port.discardOutput();  // taken back: it had not been handed over
    port.write(kCheckFF);
    QVERIFY(peer.accept());
    peer.send("stale bytes");  // before the client has seen its connection made
    QVERIFY(waitFor([&] { return port.connected(); }));
    peer.send("more of them");
    QVERIFY(peer.readAtLeast(4));
    QCOMPARE(peer.received(), kCheckFF);
    QVERIFY(port.lineUp());
    peer.send(hex("AA"));
    QVERIFY(waitFor([&] { return port.inBufferCount() == 1; }));
    QCOMPARE(port.readAll(), hex("AA"));
  }

  // Discarding input drops also what has reached the system and not yet the port.
  void discardInputReachesTheSystem() {
    RawPeer peer;
    TcpPort port(*PortAddress::parse(peer.address()));
    port.open();
    QVERIFY(peer.acceptWhileRunning());
    QVERIFY(waitFor([&] { return port.lineUp(); }));
    peer.send("old answer");  // on loopback it is in the client's buffer on return
    port.discardInput();
    peer.send(hex("AA55"));
    QVERIFY(waitFor([&] { return port.inBufferCount() >= 2; }));
    QCOMPARE(port.readAll(), hex("AA55"));
  }

  // The peer goes away: the port closes itself, counts nothing and takes no writes.
  // Opening again makes a new connection.
  void hangUpClosesThePort() {
    RawPeer peer;
    TcpPort port(*PortAddress::parse(peer.address()));
    port.open();
    QVERIFY(peer.acceptWhileRunning());
    QVERIFY(waitFor([&] { return port.lineUp(); }));
    QCOMPARE(port.probe(1), platform::OpenFailure::None);
    peer.send(hex("AA"));
    peer.closeClient();
    QVERIFY(waitFor([&] { return !port.isOpen(); }));
    QCOMPARE(port.inBufferCount(), 0);
    port.write(hex("AA000055"));  // dropped, no fault
    QVERIFY(!port.lastErrorText().isEmpty());

    QVERIFY(port.open());
    QVERIFY(peer.acceptWhileRunning());
    QVERIFY(port.waitForLine(2000));
  }

  // Nothing listens: the port closes itself and says why.
  void refusedConnection() {
    quint16 free;
    {
      RawPeer gone;
      free = gone.port();
    }
    TcpPort port(*PortAddress::parse(QStringLiteral("tcp://127.0.0.1:%1").arg(free)));
    port.open();
    QVERIFY(waitFor([&] { return !port.isOpen(); }));
    QVERIFY(port.lastErrorText().contains("refused", Qt::CaseInsensitive));
  }

  // A host that does not answer: open() returns at once with the connection pending;
  // a tool's wait ends at its bound with the port closed and the reason given.
  void hostThatDoesNotAnswer() {
    RawPeer peer(0);
    peer.fillQueue();
    TcpPort port(*PortAddress::parse(peer.address()));
    QVERIFY(port.open());
    QVERIFY(port.isOpen());
    QVERIFY(!port.lineUp());
    port.write(hex("AA000253"));
    QVERIFY(!port.waitForLine(300));
    QVERIFY(!port.isOpen());
    QVERIFY2(port.lastErrorText().contains("no answer"), qPrintable(port.lastErrorText()));
  }

  // RFC 2217 against a device server that speaks as ser2net does: the client's
  // options and the line settings go out before any data; data waits until the far
  // side has taken the serial-port option; 0xFF is doubled both ways; an option the
  // client does not know is refused; the far side's notifications are no data.
  void rfc2217Negotiation() {
    RawPeer peer;
    TcpPort port(*PortAddress::parse(peer.address("rfc2217")));
    port.open();
    port.write(kCheckFF);
    QVERIFY(peer.acceptWhileRunning());
    // The client's own opening: binary and no go-ahead both ways, the serial option.
    QVERIFY(peer.readAtLeast(15));
    const QByteArray opening = peer.received();
    for (const char* asked : {"fffb00", "fffb03", "fffb2c", "fffd00", "fffd03"})
      QVERIFY2(opening.contains(hex(asked)), asked);
    QVERIFY(!port.lineUp());  // the far side has not taken the serial option yet
    peer.received().clear();

    peer.send(kSer2netOpening);
    const QByteArray baud = hex("fffa2c010001c200fff0");
    const QByteArray control = hex("fffa2c0501fff0");
    const QByteArray escaped = hex("AA2531FFFF");
    QVERIFY(peer.readUntil([&](const QByteArray& r) { return r.endsWith(escaped); }));
    const QByteArray answer = peer.received();
    QVERIFY(answer.contains(hex("fffe01")));  // no echo, please
    for (const QByteArray& setting :
         {baud, hex("fffa2c0208fff0"), hex("fffa2c0301fff0"), hex("fffa2c0401fff0"), control})
      QVERIFY2(answer.indexOf(setting) >= 0 && answer.indexOf(setting) < answer.indexOf(escaped),
               setting.toHex().constData());
    QVERIFY(port.lineUp());

    peer.received().clear();
    port.write(kValueFF);
    QVERIFY(peer.readAtLeast(5));
    QCOMPARE(peer.received(), hex("AA03FFFF57"));

    // From the far side: data with a doubled 0xFF, a line-state notification between
    // its bytes, and a request for an option the client does not know (terminal type).
    peer.received().clear();
    peer.send(hex("AAfffa2c6b00fff0FFFF12") + hex("fffd18") + hex("34"));
    QVERIFY(waitFor([&] { return port.inBufferCount() == 4; }));
    QCOMPARE(port.readAll(), hex("AAFF1234"));
    QVERIFY(peer.readUntil([](const QByteArray& r) { return r.contains(hex("fffc18")); }));
  }

  // The far side's bytes may be cut anywhere (an IAC at the end of one read, its
  // option in the next): fed one by one they read as fed whole. Until binary mode is
  // agreed a CR travels as CR NUL; once it is, NUL after CR is data.
  void codecReadsAcrossCuts() {
    const QByteArray stream =
        kSer2netOpening + hex("AAFFFF0D00fffa2c6bfffffff055") + hex("fffb18") + hex("0D0012");
    platform::Rfc2217Codec whole, pieces;
    whole.opening();
    pieces.opening();
    QByteArray data, replies, dataByByte, repliesByByte;
    whole.take(stream, &data, &replies);
    for (const char c : stream) pieces.take(QByteArray(1, c), &dataByByte, &repliesByByte);
    QCOMPARE(dataByByte, data);
    QCOMPARE(repliesByByte, replies);
    QCOMPARE(data, hex("AAFF0D0055") + hex("0D0012"));  // binary from the start here
    QVERIFY(replies.contains(hex("fffe18")));           // terminal type: no, thank you
    QVERIFY(whole.comPortAgreed());

    platform::Rfc2217Codec plain;  // a far side that never agreed to binary mode
    data.clear();
    plain.take(hex("0D000D0A41"), &data, &replies);
    QCOMPARE(data, hex("0D0D0A41"));
    QCOMPARE(plain.wrap(hex("0DFF")), hex("0D00FFFF"));
  }
};

QTEST_GUILESS_MAIN(TcpPortTest)
#include "test_tcp_port.moc"
