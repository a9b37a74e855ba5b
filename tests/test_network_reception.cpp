// What the link makes of the bytes of a network line: TCP delivers every byte in
// order, so a reply byte answers the oldest frame the link wrote and has not seen
// answered, and a whole, well-formed frame of the processor's (a heartbeat, a report,
// a change on its front panel) is that frame, taken and answered, whatever command is
// in flight. A serial line keeps the protocol's rule (the first byte 0xAA of any
// reception acknowledges), which test_link holds.
#include <QtTest>

#include "link/frame.h"
#include "link/link.h"
#include "link/parameters.h"
#include "support/fake_panel_side.h"
#include "support/fake_serial_port.h"

using zq::link::Link;

namespace {

const QByteArray kAck(1, '\xAA');
const QByteArray kRefused(1, '\x55');
const QByteArray kToggle = wire::frameBytes(wire::param::SystemCommand, wire::command::MuteToggle);
const QByteArray kHeartbeat = QByteArray::fromHex("AA000253");
const QByteArray kVolume62 = QByteArray::fromHex("AA013E16");  // MusicVolume 62

struct Rig {
  Rig() {
    port.network = true;
    port.open();
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) link.Tick();
  }
  void sendToggle() { link.SendCommand(wire::param::SystemCommand, wire::command::MuteToggle); }
  int writesOf(const QByteArray& bytes) const { return static_cast<int>(port.writes.count(bytes)); }

  platform::FakeSerialPort port;
  FakePanelSide panel;
  Link link{port, panel};
};

}  // namespace

class NetworkReceptionTest : public QObject {
  Q_OBJECT

 private slots:
  // Bytes arriving while a toggle is in flight (or after one that was given up), in
  // the pieces a network delivers: which are replies, which are frames.
  void repliesAndFrames_data() {
    QTest::addColumn<bool>("inFlight");          // false: the toggle was sent and given up
    QTest::addColumn<QByteArrayList>("pieces");  // received one tick apart
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<int>("framesTaken");
    QTest::addColumn<int>("repliesWritten");  // 0xAA answers to the processor's frames
    const QByteArray stuck = kAck + kHeartbeat;
    QTest::newRow("a heartbeat is no acknowledgement")
        << true << QByteArrayList{kHeartbeat} << false << 1 << 1;
    QTest::newRow("a heartbeat, then the reply")
        << true << QByteArrayList{kHeartbeat, kAck} << true << 1 << 1;
    QTest::newRow("the reply with a frame stuck to it")
        << true << QByteArrayList{stuck} << true << 1 << 1;
    QTest::newRow("a frame with the reply behind it")
        << true << QByteArrayList{kVolume62 + kAck} << true << 1 << 1;
    QTest::newRow("a frame in pieces, the reply between")
        << true << QByteArrayList{kHeartbeat.left(2), kHeartbeat.mid(2), kAck} << true << 1 << 1;
    QTest::newRow("a late reply stuck to a frame, nothing in flight")
        << false << QByteArrayList{stuck} << false << 1 << 1;
    QTest::newRow("a refusal, then the reply to the copy")
        << true << QByteArrayList{kRefused, QByteArray(), kAck} << true << 0 << 0;
  }
  void repliesAndFrames() {
    QFETCH(bool, inFlight);
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, acknowledged);
    QFETCH(int, framesTaken);
    QFETCH(int, repliesWritten);
    Rig rig;
    rig.sendToggle();
    if (!inFlight) rig.link.ClearCommand();
    for (const QByteArray& piece : pieces) {
      rig.port.receive(piece);
      rig.ticks(1);
    }
    rig.ticks(Link::kPartialFrameTicks);
    QCOMPARE(rig.link.CommandInFlight(), inFlight && !acknowledged);
    QCOMPARE(rig.link.counts().framesTaken, framesTaken);
    QCOMPARE(rig.link.counts().framesRefused, 0);
    QCOMPARE(rig.writesOf(kAck), repliesWritten);
    QCOMPARE(rig.link.counts().acknowledged, acknowledged ? 1 : 0);
    QCOMPARE(rig.panel.reports.size(), framesTaken);
  }

  // A refused command goes again at once: the processor did not carry it out. One
  // that is never answered goes again only at the bound, far above the round trip.
  void sentAgainOnlyWhenRefusedOrAfterTheBound() {
    Rig rig;
    rig.sendToggle();
    rig.port.receive(kRefused);
    rig.ticks(1);
    QCOMPARE(rig.writesOf(kToggle), 2);
    rig.ticks(zq::link::RoundTrip::kFloorTicks - 1);
    QCOMPARE(rig.writesOf(kToggle), 2);
    rig.ticks(1);
    QCOMPARE(rig.writesOf(kToggle), 3);
  }

  // The round trip is that of the frame's own reply, not of the first 0xAA to come
  // (a heartbeat on its way when the frame went out).
  void roundTripFromTheFramesOwnReply() {
    Rig rig;
    rig.sendToggle();
    rig.ticks(9);
    rig.port.receive(kHeartbeat);
    rig.ticks(71);
    rig.port.receive(kAck);
    rig.ticks(1);
    QVERIFY(!rig.link.CommandInFlight());
    QCOMPARE(rig.link.roundTrip().smoothed(), 81.0);
  }

  // Nothing is awaited any more from a processor that left a command unanswered ten
  // times, nor from a connection that closed: the next reply answers the next command.
  void nothingAwaitedAfterSilenceOrAClosedConnection_data() {
    QTest::addColumn<bool>("closed");
    QTest::newRow("given up after ten transmissions") << false;
    QTest::newRow("the connection closed") << true;
  }
  void nothingAwaitedAfterSilenceOrAClosedConnection() {
    QFETCH(bool, closed);
    Rig rig;
    rig.sendToggle();
    if (closed) {
      rig.port.vanish();
      rig.ticks(1);
      rig.link.ClearCommand();
      rig.port.open();
    } else {
      rig.ticks(Link::kTransmissions * zq::link::RoundTrip::kFloorTicks);
      QCOMPARE(rig.panel.failedCommands.size(), 1);
      QCOMPARE(rig.writesOf(kToggle), Link::kTransmissions);
    }
    QCOMPARE(rig.link.unansweredFrames(), 0);
    rig.link.SendCommand(wire::param::MusicVolume, 12);
    rig.port.receive(kAck);
    rig.ticks(1);
    QVERIFY(!rig.link.CommandInFlight());
  }

  // A reply that answers an earlier copy, or a frame that was given up, is no
  // acknowledgement of the command now in flight.
  void aReplyToAnEarlierFrameIsNotTheNextOnes() {
    Rig rig;
    rig.sendToggle();
    rig.link.ClearCommand();  // given up, its frame still on its way
    rig.link.SendCommand(wire::param::MusicVolume, 12);
    rig.port.receive(kAck);  // the toggle's
    rig.ticks(1);
    QVERIFY(rig.link.CommandInFlight());
    QCOMPARE(rig.link.counts().lateReplies, 1);
    rig.port.receive(kAck);
    rig.ticks(1);
    QVERIFY(!rig.link.CommandInFlight());
  }
};

QTEST_GUILESS_MAIN(NetworkReceptionTest)
#include "test_network_reception.moc"
