// The link's waits on a network line: measured from acknowledgements of frames sent
// once, stretched far above any round trip seen and never shortened; a serial line
// keeps the fixed waits whatever it measures.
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
  // What the waits become after a run of round trips: never below the floor, and at
  // least three times the longest round trip the line has shown, however short the
  // smoothed one has become since.
  void waitsFollowTheRoundTrip_data() {
    QTest::addColumn<int>("roundTrip");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("spike");     // one sample of this many ticks first (0 none)
    QTest::addColumn<int>("wait");      // for a 50-tick command
    QTest::addColumn<int>("longWait");  // for a 200-tick one (reset)
    QTest::addColumn<int>("watchdog");
    QTest::newRow("nothing measured") << 0 << 0 << 0 << 1500 << 1500 << 1950;
    QTest::newRow("fast line") << 4 << 20 << 0 << 1500 << 1500 << 1950;
    QTest::newRow("steady 100") << 100 << 40 << 0 << 1500 << 1500 << 1950;
    QTest::newRow("steady 600") << 600 << 40 << 0 << 1800 << 1800 << 2250;
    QTest::newRow("back to 80 after 700") << 80 << 40 << 700 << 2100 << 2100 << 2550;
    QTest::newRow("beyond the counters") << 20000 << 1 << 0 << 30000 << 30000 << 30450;
  }
  void waitsFollowTheRoundTrip() {
    QFETCH(int, roundTrip);
    QFETCH(int, samples);
    QFETCH(int, spike);
    QFETCH(int, wait);
    QFETCH(int, longWait);
    QFETCH(int, watchdog);
    RoundTrip rt;
    if (spike != 0) rt.sample(spike);
    for (int i = 0; i < samples; ++i) rt.sample(roundTrip);
    QCOMPARE(rt.ackWait(Link::kAckWaitTicks), wait);
    QCOMPARE(rt.ackWait(Link::kLongAckWaitTicks), longWait);
    QCOMPARE(rt.watchdog(Link::kWatchdogTicks, Link::kAckWaitTicks), watchdog);
  }

  // On a network line the link measures each frame answered at its first
  // transmission, and its next command waits for the round trip; the tick's idle
  // accounting sees the stretched wait.
  void networkLineStretchesWaits() {
    Rig rig(true);
    rig.answeredAfter(600);
    QCOMPARE(rig.link.roundTrip().samples(), 1);
    QCOMPARE(rig.link.roundTrip().smoothed(), 600.0);
    rig.link.SendCommand(26, 11);
    QCOMPARE(rig.link.state().TxWaitTicks, 1800);
    QCOMPARE(rig.link.idleTicks(), 1799);
    rig.link.ClearCommand();
    rig.link.ArmWatchdog();
    QCOMPARE(rig.link.state().LinkWatchdogTicks, 2250);
    // A reception re-arms it to the stretched watchdog.
    rig.port.receive(QByteArray(1, '\x01'));
    rig.link.Tick();
    QCOMPARE(rig.link.state().LinkWatchdogTicks, 2250);
  }

  // Karn's rule: an acknowledgement of a frame that was sent again is not measured
  // (it may answer either copy).
  void retransmittedFrameIsNotMeasured() {
    Rig rig(true);
    rig.answeredAfter(100);  // wait now 1500
    rig.link.SendCommand(26, 12);
    for (int i = 0; i < 1500; ++i) rig.link.Tick();  // sent again at 1500
    QCOMPARE(rig.port.writes.count(wire::frameBytes(26, 12)), 2);
    QCOMPARE(rig.link.state().TxWaitTicks, 1500);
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
