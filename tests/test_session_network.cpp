// The processor session on a real network line: zq-vproc --listen, or zq-vproc on a
// pseudo-terminal behind ser2net, behind a bridge that delays each way, the session
// on a tcp:// port from the port factory, on the real clock and the quiet scheduler.
// Mute toggles are each carried out once, also while the delay changes under them,
// and the processor's own console says what the count of toggles says. (Longer
// delays, spikes and stalls are in test_session on a simulated clock: in real time
// their reports alone would take many seconds.)
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "link/frame.h"
#include "link/parameters.h"
#include "platform/port_factory.h"
#include "session/session.h"
#include "support/delaying_bridge.h"
#include "support/device_server.h"
#include "support/local_ports.h"

using namespace zq::session;
using test::freePort;
using test::listening;

namespace {

constexpr int kWaitMsecs = 20000;

// Runs the event loop until `done` holds (looked at every millisecond), at most
// `msecs`. (QTest::qWaitFor would sleep between its looks, holding up the line.)
template <typename Pred>
bool waitUntil(Pred done, int msecs = kWaitMsecs) {
  QEventLoop loop;
  QTimer look, limit;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  look.start(1);
  limit.start(msecs);
  if (!done()) loop.exec();
  return done();
}

// A session on `address`, connected (or not, after kWaitMsecs).
std::unique_ptr<Session> connectTo(platform::SerialPort& port) {
  Options o;
  o.reconnect = false;
  auto s = std::make_unique<Session>(port, o);
  s->startClock();
  s->open();
  (void)waitUntil([&] { return s->connected() || s->lineState() == LineState::Lost; }, kWaitMsecs);
  return s;
}

}  // namespace

class TestSessionNetwork : public QObject {
  Q_OBJECT

 private slots:
  void muteTogglesOverTcp_data() {
    QTest::addColumn<int>("delay");
    QTest::newRow("0 ms") << 0;
    QTest::newRow("30 ms") << 30;
  }
  void muteTogglesOverTcp() {
    QFETCH(int, delay);
    const quint16 listenPort = freePort();
    test::Program vproc(
        QStringLiteral(ZQ_VPROC_PATH),
        {QStringLiteral("--listen"), QStringLiteral("tcp://127.0.0.1:%1").arg(listenPort)},
        {.errorFile = QProcess::nullDevice()});
    QVERIFY(waitUntil([&] { return listening(listenPort); }, kWaitMsecs));
    DelayingBridge bridge(listenPort, delay);
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(bridge.port());
    {
      std::unique_ptr<platform::SerialPort> port = platform::makePort(address);
      QVERIFY(port);
      QVERIFY(port->isNetworkLine());
      std::unique_ptr<Session> s = connectTo(*port);
      QVERIFY(s->connected());
      QCOMPARE(s->mute(), Mute::Off);
      constexpr int kToggles = 20;
      for (int i = 0; i < kToggles; ++i) {
        std::optional<Outcome> outcome;
        Request r;
        r.kind = Request::Kind::MuteToggle;
        s->request(r, [&](Outcome o) { outcome = o; });
        QVERIFY(waitUntil([&] { return outcome.has_value(); }, kWaitMsecs));
        QCOMPARE(*outcome, Outcome::Done);
      }
      // A copy sent again would have been written before the acknowledgement was taken.
      const QByteArray toggle =
          wire::frameBytes(wire::param::SystemCommand, wire::command::MuteToggle);
      QVERIFY(waitUntil([&] { return bridge.count(toggle) >= kToggles; }, kWaitMsecs));
      QCOMPARE(s->health().retransmissions, 0);
      QCOMPARE(bridge.count(toggle), kToggles);
      QCOMPARE(s->mute(), Mute::Off);
      s->finish(100);
    }
    // The processor itself, asked on its console: not muted, as twenty toggles leave it.
    const QByteArray out = vproc.ask("status", "sound: ");
    QVERIFY2(out.contains("sound: on"), out.constData());
    vproc.process.terminate();
    QVERIFY(vproc.process.waitForFinished(5000));
  }

  // Through ser2net, with the delay changed while each toggle is in flight (rising,
  // a jump, falling, a spike) and the processor's heartbeat between them: every toggle
  // reaches the processor once, none is done before it has reached the device server,
  // no frame of the processor's is refused, and the processor ends as the session says.
  void muteTogglesThroughSer2netWhileTheDelayChanges() {
    test::DeviceServer line;
    QVERIFY(line.ok());
    DelayingBridge bridge(line.rawPort, 40);
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(bridge.port());
    const QByteArray toggle =
        wire::frameBytes(wire::param::SystemCommand, wire::command::MuteToggle);
    const QList<int> delays{40, 120, 250, 250, 40, 20, 280, 40};
    {
      std::unique_ptr<platform::SerialPort> port = platform::makePort(address);
      std::unique_ptr<Session> s = connectTo(*port);
      QVERIFY(s->connected());
      int done = 0;
      for (int delay : delays) {
        std::optional<Outcome> outcome;
        Request r;
        r.kind = Request::Kind::MuteToggle;
        s->request(r, [&](Outcome o) {
          outcome = o;
          if (o == Outcome::Done) QVERIFY(bridge.delivered.count(toggle) > done);
        });
        // The next delay from 10 ms on, the toggle on its way.
        waitUntil([&] { return outcome.has_value(); }, 10);
        bridge.setDelay(delay);
        QVERIFY(waitUntil([&] { return outcome.has_value(); }, kWaitMsecs));
        QCOMPARE(*outcome, Outcome::Done);
        ++done;
        // Quiet for a while: the processor's heartbeat crosses the next toggle.
        waitUntil([] { return false; }, 150);
      }
      QVERIFY(waitUntil([&] { return bridge.delivered.count(toggle) >= done; }, kWaitMsecs));
      waitUntil([] { return false; }, 700);  // a copy sent again would be through by now
      QCOMPARE(bridge.count(toggle), done);
      QCOMPARE(s->health().retransmissions, 0);
      QCOMPARE(s->health().framesRefused, 0);
      QCOMPARE(s->mute(), Mute::Off);  // eight toggles
      s->finish(100);
    }
    const QByteArray out = line.processor().ask("status", "sound: ");
    QVERIFY2(out.contains("sound: on"), out.constData());
  }
};

QTEST_GUILESS_MAIN(TestSessionNetwork)
#include "test_session_network.moc"
