// The link's waits on a network line: measured from acknowledgements of frames sent
// once, stretched to the round trip and never shortened, backed off while frames are
// sent again; a serial line keeps the fixed waits whatever it measures.
#include <QtTest>

#include "link/frame.h"
#include "link/link.h"
#include "link/round_trip.h"
#include "support/fake_panel_side.h"
#include "support/fake_serial_port.h"

using zq::link::Link;
using zq::link::RoundTrip;

namespace {

const QByteArray kAck(1, '\xAA');

struct Rig {
  explicit Rig(bool network) {
    port.network = network;
    port.open();
  }
  // A command acknowledged `after` ticks after it was sent (at its first transmission
  // when after < its wait).
  void answeredAfter(int after, int parameter = 26) {
    link.SendCommand(parameter, 10);
    for (int i = 1; i < after; ++i) link.Tick();
    port.receive(kAck);
    link.Tick();
    QVERIFY(!link.CommandInFlight());
  }
  platform::FakeSerialPort port;
  FakePanelSide panel;
  Link link{port, panel};
};

}  // namespace

class RoundTripTest : public QObject {
  Q_OBJECT

 private slots:
  // What the waits become after a run of equal round trips.
  void waitsFollowTheRoundTrip_data() {
    QTest::addColumn<int>("roundTrip");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("wait");      // for a 50-tick command
    QTest::addColumn<int>("longWait");  // for a 200-tick one (reset)
    QTest::addColumn<int>("watchdog");
    QTest::newRow("nothing measured") << 0 << 0 << 1000 << 1000 << 1450;
    QTest::newRow("fast line") << 4 << 20 << 54 << 200 << 504;
    QTest::newRow("one sample of 100") << 100 << 1 << 300 << 300 << 750;
    QTest::newRow("steady 100") << 100 << 40 << 150 << 200 << 600;
    QTest::newRow("steady 500") << 500 << 40 << 550 << 550 << 1000;
  }
  void waitsFollowTheRoundTrip() {
    QFETCH(int, roundTrip);
    QFETCH(int, samples);
    QFETCH(int, wait);
    QFETCH(int, longWait);
    QFETCH(int, watchdog);
    RoundTrip rt;
    for (int i = 0; i < samples; ++i) rt.sample(roundTrip);
    QCOMPARE(rt.ackWait(Link::kAckWaitTicks), wait);
    QCOMPARE(rt.ackWait(Link::kLongAckWaitTicks), longWait);
    QCOMPARE(rt.watchdog(Link::kWatchdogTicks, Link::kAckWaitTicks), watchdog);
  }

  // Frames sent again double the wait, up to the first wait; a frame answered at its
  // first transmission ends that.
  void backOffUntilAFrameSentOnceIsAnswered() {
    RoundTrip rt;
    rt.sample(100);  // wait 300
    rt.backOff();
    QCOMPARE(rt.ackWait(50), 600);
    rt.backOff();
    QCOMPARE(rt.ackWait(50), RoundTrip::kFirstWaitTicks);
    for (int i = 0; i < 20; ++i) rt.backOff();
    QCOMPARE(rt.ackWait(50), RoundTrip::kFirstWaitTicks);
    rt.sample(100);
    QVERIFY(rt.ackWait(50) < 300);
  }

  // On a network line the link measures each frame answered at its first
  // transmission, and its next command waits for the round trip; the tick's idle
  // accounting sees the stretched wait.
  void networkLineStretchesWaits() {
    Rig rig(true);
    rig.answeredAfter(100);
    QCOMPARE(rig.link.roundTrip().samples(), 1);
    QCOMPARE(rig.link.roundTrip().smoothed(), 100.0);
    rig.link.SendCommand(26, 11);
    QCOMPARE(rig.link.state().TxWaitTicks, 300);
    QCOMPARE(rig.link.idleTicks(), 299);
    rig.link.ClearCommand();
    rig.link.ArmWatchdog();
    QCOMPARE(rig.link.state().LinkWatchdogTicks, 750);
    // A reception re-arms it to the stretched watchdog, in a tick or skipped idle.
    rig.port.receive(QByteArray(1, '\x01'));
    rig.link.skipIdleTicks(1);
    QCOMPARE(rig.link.state().LinkWatchdogTicks, 750);
  }

  // Karn's rule: an acknowledgement of a frame that was sent again is not measured
  // (it may answer either copy), and the retransmission backs the wait off.
  void retransmittedFrameIsNotMeasured() {
    Rig rig(true);
    rig.answeredAfter(100);  // wait now 300
    rig.link.SendCommand(26, 12);
    for (int i = 0; i < 300; ++i) rig.link.Tick();  // sent again at 300
    QCOMPARE(rig.port.writes.count(wire::frameBytes(26, 12)), 2);
    QCOMPARE(rig.link.state().TxWaitTicks, 600);  // backed off
    rig.port.receive(kAck);
    rig.link.Tick();
    QVERIFY(!rig.link.CommandInFlight());
    QCOMPARE(rig.link.roundTrip().samples(), 1);
    QCOMPARE(rig.link.counts().retransmissions, 1);
  }

  // A serial line keeps the protocol's waits exactly, however slow its answers.
  void serialLineKeepsFixedWaits() {
    Rig rig(false);
    for (int i = 0; i < 5; ++i) rig.answeredAfter(45);
    QCOMPARE(rig.link.roundTrip().samples(), 5);  // measured for the line's health
    rig.link.SendCommand(26, 11);
    QCOMPARE(rig.link.state().TxWaitTicks, Link::kAckWaitTicks);
    rig.link.SendCommand(1, 11, Link::kLongAckWaitTicks);
    QCOMPARE(rig.link.state().TxWaitTicks, Link::kLongAckWaitTicks);
    // A retransmission waits 50 again, and ten transmissions fail at tick 650.
    int ticks = 0;
    while (rig.panel.failedCommands.isEmpty() && ticks < 2000) {
      rig.link.Tick();
      ++ticks;
    }
    QCOMPARE(ticks, 650);
    rig.link.ArmWatchdog();
    QCOMPARE(rig.link.state().LinkWatchdogTicks, Link::kWatchdogTicks);
  }
};

QTEST_GUILESS_MAIN(RoundTripTest)
#include "test_round_trip.moc"
