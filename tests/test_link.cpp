// The link without a window: the frame and its sender, the tick's reception,
// settling, watchdog, retransmission and bulk download, the decoder's frame checks and
// the end, on the fake port and a fake of the panel.
#include <QRandomGenerator>
#include <QtTest>

#include "link/frame.h"
#include "link/link.h"
#include "support/fake_panel_side.h"
#include "support/fake_serial_port.h"

using zq::link::Link;

namespace {

const QByteArray kAck(1, '\xAA');
const QByteArray kRefused(1, '\x55');
const QByteArray kGoOffline = QByteArray::fromHex("AA000055");

// A processor frame, by wire code.
QByteArray report(int code, int value) { return wire::frameBytes(code + 1, value); }

struct LinkFixture {
  platform::FakeSerialPort port;
  FakePanelSide panel;
  Link link{port, panel};
  int elapsed = 0;  // every tick run through ticks()

  LinkFixture() {
    port.open();
    port.clearLog();
  }
  void ticks(int n) {
    for (int i = 0; i < n; ++i) {
      ++elapsed;
      link.Tick();
    }
  }
  // Bytes from the processor, left to settle until the decoder has taken them.
  void deliver(const QByteArray& bytes) {
    port.receive(bytes);
    ticks(3);
  }
  // A connect acknowledged and its report's last frame taken: the watchdog is armed.
  void connect() {
    link.SendCommand(1, 2);
    port.receive(kAck);
    ticks(1);
    deliver(report(34, 10));
    link.ArmWatchdog();  // what the panel does when the report completes a connection
    port.clearLog();
  }
};

}  // namespace

class LinkTest : public QObject {
  Q_OBJECT

 private slots:
  void frameExamples_data() {
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("go offline") << 1 << 0 << kGoOffline;
    QTest::newRow("connect stereo") << 1 << 2 << QByteArray::fromHex("AA000253");
    QTest::newRow("mute toggle") << 1 << 10 << QByteArray::fromHex("AA000A4B");
    QTest::newRow("reset") << 1 << 11 << QByteArray::fromHex("AA000B4A");
    QTest::newRow("store initial") << 38 << 0 << QByteArray::fromHex("AA250030");
    QTest::newRow("key centre") << 8 << 5 << QByteArray::fromHex("AA070549");
    QTest::newRow("check wraps below zero") << 24 << 250 << QByteArray::fromHex("AA17FA44");
    QTest::newRow("eq 100Hz at 0dB") << 26 << 10 << QByteArray::fromHex("AA190A32");
  }
  void frameExamples() {
    QFETCH(int, parameter);
    QFETCH(int, value);
    QFETCH(QByteArray, frame);
    LinkFixture t;
    t.link.SendCommand(parameter, value);
    QCOMPARE(t.port.writes, QList<QByteArray>{frame});
  }

  void sendComFrameKeepsARunningWait() {
    LinkFixture t;
    t.link.SendGoOffline();  // a frame alone, from an idle record
    QCOMPARE(t.link.state().TxWaitTicks, int16_t(50));
    QCOMPARE(t.link.state().TxRetries, uint8_t(0));  // the frame alone never touches them
    t.link.SendCommand(26, 11);
    t.ticks(13);
    QCOMPARE(t.link.state().TxWaitTicks, int16_t(37));
    t.link.SendComFrame();
    QCOMPARE(t.link.state().TxWaitTicks, int16_t(37));
    QCOMPARE(t.port.writes.last(), wire::frameBytes(26, 11));
  }

  // Both the sender and the decoder drop what still waits to be sent and what was
  // received before they write, so only their own bytes go out.
  void stalePortBuffersAreDropped() {
    LinkFixture t;
    t.port.receive(QByteArray::fromHex("AA0114"));  // a processor frame still arriving
    t.port.unsent = "stale";
    t.link.SendCommand(26, 11);
    QVERIFY(t.port.incoming.isEmpty());
    QCOMPARE(t.port.unsent, wire::frameBytes(26, 11));
    t.port.receive(kAck);
    t.ticks(1);
    t.port.unsent = "stale";
    t.deliver(report(1, 40) + "more");
    QCOMPARE(t.port.unsent, kAck);
    QVERIFY(t.port.incoming.isEmpty());
  }

  void aSecondSendReplacesTheFirst() {
    LinkFixture t;
    t.link.SendCommand(26, 11);
    t.ticks(38);
    t.link.SendCommand(27, 4);
    QCOMPARE(t.link.state().TxParam, uint8_t(27));
    QCOMPARE(t.link.state().TxValue, uint8_t(4));
    QCOMPARE(t.link.state().TxWaitTicks, int16_t(50));
    QCOMPARE(t.link.state().TxRetries, uint8_t(10));
    t.link.SendCommand(1, 11, Link::kLongAckWaitTicks);
    QCOMPARE(t.link.state().TxWaitTicks, int16_t(200));
  }

  // A command's first wait is its own: the processor takes longer over a reset and over
  // storing the initial values, so the window and the session wait alike.
  void firstWaitIsTheCommands_data() {
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("firstWait");
    QTest::newRow("reset") << 1 << 11 << 200;
    QTest::newRow("store as initial values") << 38 << 0 << 200;
    QTest::newRow("mute toggle") << 1 << 10 << 50;
    QTest::newRow("connect") << 1 << 2 << 50;
    QTest::newRow("a setting of value 11") << 26 << 11 << 50;
  }
  void firstWaitIsTheCommands() {
    QFETCH(int, parameter);
    QFETCH(int, value);
    QFETCH(int, firstWait);
    LinkFixture t;
    t.link.SendCommand(parameter, value);
    QCOMPARE(t.link.state().TxWaitTicks, int16_t(firstWait));
  }

  void acknowledgement_data() {
    QTest::addColumn<QByteArray>("reception");
    QTest::addColumn<bool>("acknowledged");
    QTest::newRow("0xAA") << kAck << true;
    QTest::newRow("0xAA and more") << QByteArray::fromHex("AA5512") << true;
    QTest::newRow("a processor frame") << report(1, 40) << true;
    QTest::newRow("0x55") << kRefused << false;
    QTest::newRow("0x55 then 0xAA") << QByteArray::fromHex("55AA") << false;
  }
  // Whatever arrives while a command is in flight answers it and is never decoded.
  void acknowledgement() {
    QFETCH(QByteArray, reception);
    QFETCH(bool, acknowledged);
    LinkFixture t;
    t.link.SendCommand(26, 11);
    t.port.clearLog();
    t.port.receive(reception);
    t.ticks(1);
    QCOMPARE(!t.link.CommandInFlight(), acknowledged);
    QVERIFY(t.panel.reports.isEmpty());
    QVERIFY(t.port.incoming.isEmpty());
    QVERIFY(t.port.writes.isEmpty());  // no reply byte: nothing was decoded
  }

  // Ten transmissions, then the failure; counted from the send at tick 0.
  void retransmission_data() {
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("firstWait");
    QTest::addColumn<QList<int>>("writeTicks");
    QTest::addColumn<int>("failTick");
    QTest::addColumn<bool>("recordKept");
    QList<int> every50, after200;
    for (int t = 0; t <= 450; t += 50) every50 << t;
    after200 << 0;
    for (int t = 200; t <= 600; t += 50) after200 << t;
    QTest::newRow("a setting") << 26 << 50 << every50 << 500 << true;
    QTest::newRow("reset") << 1 << 200 << after200 << 650 << true;
    QTest::newRow("store as initial values") << 38 << 200 << after200 << 650 << false;
  }
  void retransmission() {
    QFETCH(int, parameter);
    QFETCH(int, firstWait);
    QFETCH(QList<int>, writeTicks);
    QFETCH(int, failTick);
    QFETCH(bool, recordKept);
    LinkFixture t;
    QList<int> wrote, failed;
    t.port.onWrite = [&](const QByteArray&) { wrote << t.elapsed; };
    t.panel.whileMessageShown = [&] { failed << t.elapsed; };
    t.link.SendCommand(parameter, 0, firstWait);
    t.ticks(800);
    QCOMPARE(wrote, writeTicks);
    QCOMPARE(failed, QList<int>{failTick});
    QCOMPARE(t.panel.failedCommands, QList<int>{parameter});
    // The panel's offline reset clears a failed command; a failed store is cleared here.
    QCOMPARE(t.link.state().TxParam, uint8_t(recordKept ? parameter : 0));
  }

  // A failure reported from the tick holds the tick: nested ticks do nothing.
  void tickIsHeldWhileTheFailureIsShown() {
    LinkFixture t;
    int nestedCounts = -1;
    t.panel.whileMessageShown = [&] {
      const int before = t.port.countCalls;
      t.ticks(100);
      nestedCounts = t.port.countCalls - before;
    };
    t.link.SendCommand(1, 2);
    t.ticks(600);
    QCOMPARE(t.panel.failedCommands.size(), 1);
    QCOMPARE(nestedCounts, 0);
  }

  void idleTickReadsOnlyTheCount() {
    LinkFixture t;
    t.ticks(1000);
    QCOMPARE(t.port.countCalls, 1000);
    QCOMPARE(t.port.readCalls, 0);
    QVERIFY(t.port.writes.isEmpty());
    QCOMPARE(t.panel.panelStages, 1000);
  }

  // The decoder runs at the third tick that sees the same count; a change restarts it.
  void settling() {
    LinkFixture t;
    t.port.receive(report(1, 40));
    t.ticks(2);
    QVERIFY(t.port.writes.isEmpty());
    QCOMPARE(t.port.readCalls, 0);
    t.ticks(1);
    QCOMPARE(t.port.writes, QList<QByteArray>{kAck});

    t.port.clearLog();
    t.port.receive(report(1, 41));
    t.ticks(2);
    t.port.receive(QByteArray(1, '\x00'));  // a fifth byte
    t.ticks(2);
    QVERIFY(t.port.writes.isEmpty());
    t.ticks(1);
    QCOMPARE(t.port.writes, QList<QByteArray>{kAck});
    QCOMPARE(t.panel.reports, (QList<std::pair<int, int>>{{1, 40}, {1, 41}}));
  }

  // A send empties the receive buffer and starts the settling count afresh: half a
  // frame dropped by it must not make the next frame's first piece look settled.
  void aSendRestartsTheSettling() {
    LinkFixture t;
    t.port.receive(report(15, 30).left(2));
    t.ticks(2);
    t.link.SendCommand(26, 11);
    t.port.receive(kAck);
    t.ticks(1);
    QVERIFY(!t.link.CommandInFlight());
    t.port.clearLog();
    const QByteArray frame = report(15, 33);
    t.port.receive(frame.left(2));
    t.ticks(1);
    t.port.receive(frame.mid(2));
    t.ticks(5);
    QCOMPARE(t.port.writes, QList<QByteArray>{kAck});
    QCOMPARE(t.panel.reports, (QList<std::pair<int, int>>{{15, 33}}));
  }

  // The frame checks: what is refused never reaches the panel; codes above the
  // settings are taken without it; the music input and the crossover are rewritten.
  void frameChecks_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("shownValue");  // -1: nothing reaches the panel
    QByteArray checkHigh = report(1, 30);
    checkHigh[3] = static_cast<char>(checkHigh[3] + 1);
    QTest::newRow("check one too high") << checkHigh << kRefused << -1;
    QTest::newRow("first byte not 0xAA") << QByteArray::fromHex("55000055") << kRefused << -1;
    QTest::newRow("three bytes") << report(1, 30).left(3) << kRefused << -1;
    QTest::newRow("MusicVolume 63") << report(1, 63) << kRefused << -1;
    QTest::newRow("MusicVolume 62") << report(1, 62) << kAck << 62;
    QTest::newRow("code 35") << report(35, 3) << kAck << -1;
    QTest::newRow("code 255") << report(255, 255) << kAck << -1;
    QTest::newRow("MusicSelect 13 is 5") << report(9, 13) << kAck << 5;
    QTest::newRow("SubwoofLpf 20 is 40") << report(12, 20) << kAck << 40;
    QTest::newRow("a frame and more") << report(2, 10) + report(3, 4).left(2) << kAck << 10;
  }
  void frameChecks() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, reply);
    QFETCH(int, shownValue);
    LinkFixture t;
    t.deliver(bytes);
    QCOMPARE(t.port.writes, QList<QByteArray>{reply});
    QCOMPARE(t.panel.reports.size(), shownValue < 0 ? 0 : 1);
    if (shownValue >= 0) QCOMPARE(t.panel.reports.first().second, shownValue);
    QCOMPARE(t.panel.reportEnds, 0);
    QVERIFY(t.port.incoming.isEmpty());
    QCOMPARE(t.link.state().RxLastCount, int16_t(0));
    QCOMPARE(t.link.state().RxStableTicks, uint8_t(0));
  }

  void endOfReport() {
    LinkFixture t;
    t.deliver(report(34, 21));  // refused: no end
    QCOMPARE(t.panel.reportEnds, 0);
    t.deliver(report(34, 20));
    QCOMPARE(t.panel.reports, (QList<std::pair<int, int>>{{34, 20}}));
    QCOMPARE(t.panel.reportEnds, 1);
  }

  void watchdog() {
    {  // at 1, a reception in the same tick comes too late
      LinkFixture t;
      t.connect();
      t.ticks(499);
      QCOMPARE(t.link.state().LinkWatchdogTicks, int16_t(1));
      t.port.receive(report(0, 2));
      t.ticks(1);
      QCOMPARE(t.panel.linksLost, 1);
    }
    {  // receptions keep it alive; 500 silent ticks end the link
      LinkFixture t;
      t.connect();
      t.ticks(498);
      t.deliver(report(0, 2));  // seen waiting at three ticks
      QCOMPARE(t.link.state().LinkWatchdogTicks, int16_t(500));
      t.ticks(499);
      QCOMPARE(t.panel.linksLost, 0);
      t.ticks(1);
      QCOMPARE(t.panel.linksLost, 1);
      QCOMPARE(t.link.state().LinkWatchdogTicks, int16_t(0));
    }
    {  // receptions while it is off do not arm it, nor does a connect's acknowledgement
       // or noise after it; the first frame of the connect's report does
      LinkFixture t;
      t.deliver(report(0, 2));
      t.port.receive(QByteArray(1, '\x12'));
      t.ticks(1);
      QCOMPARE(t.link.state().LinkWatchdogTicks, int16_t(0));
      t.link.SendCommand(26, 11);
      t.port.receive(kAck);
      t.ticks(1);
      QCOMPARE(t.link.state().LinkWatchdogTicks, int16_t(0));
      t.link.SendCommand(1, 2);
      t.port.receive(kAck);
      t.ticks(1);
      QCOMPARE(t.link.state().LinkWatchdogTicks, int16_t(0));
      t.deliver(QByteArray(1, '\x12'));
      QCOMPARE(t.link.state().LinkWatchdogTicks, int16_t(0));
      t.deliver(report(13, 20));
      QCOMPARE(t.link.state().LinkWatchdogTicks, int16_t(500));
    }
  }

  // A command answered by a report (connect, reset, recall), acknowledged, then a line
  // that is never silent for long but brings the report no nearer its end: the wait
  // ends after the report's bound, once, with the watchdog never running out. A report
  // that keeps advancing, however slowly, is never cut.
  void reportWaitEnds_data() {
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("line");   // what arrives after the acknowledgement
    QTest::addColumn<int>("overdueAt");  // ticks after the acknowledgement; 0 = never
    QTest::newRow("connect, then noise") << 1 << 2 << "noise" << Link::kReportTicks;
    QTest::newRow("connect, then random bytes") << 1 << 2 << "random" << Link::kReportTicks;
    QTest::newRow("connect, then one frame over and over")
        << 1 << 2 << "same frame" << Link::kReportTicks;
    QTest::newRow("reset, then noise") << 1 << 11 << "noise" << Link::kReportTicks;
    QTest::newRow("recall, then noise") << 36 << 2 << "noise" << Link::kReportTicks;
    QTest::newRow("connect, a report at 400 ticks a frame") << 1 << 2 << "slow report" << 0;
    QTest::newRow("connect, a report after 700 ticks of silence")
        << 1 << 2 << "report after 700" << 0;
    QTest::newRow("connect, a report after 3000 ticks of silence")
        << 1 << 2 << "report after 3000" << 0;
    QTest::newRow("connect, then silence") << 1 << 2 << "silence" << Link::kReportTicks;
  }
  void reportWaitEnds() {
    QFETCH(int, parameter);
    QFETCH(int, value);
    QFETCH(QString, line);
    QFETCH(int, overdueAt);
    LinkFixture t;
    t.link.SendCommand(parameter, value);
    t.port.receive(kAck);
    t.ticks(1);
    QCOMPARE(t.link.state().ReportWaitTicks, int16_t(Link::kReportTicks));
    QRandomGenerator random(7);
    int overdue = 0;
    int code = 0;
    for (int tick = 1; tick <= 40 * 400 && overdue == 0 && t.panel.reportEnds == 0; ++tick) {
      if (line == "noise" && tick % 20 == 0) t.port.receive(QByteArray(1, '\x01'));
      if (line == "random" && tick % 7 == 0) {
        QByteArray bytes(static_cast<int>(random.bounded(1, 9)), '\0');
        for (char& c : bytes) c = static_cast<char>(random.bounded(256));
        t.port.receive(bytes);
      }
      if (line == "same frame" && tick % 50 == 0) t.port.receive(report(0, 2));
      if (line == "slow report" && tick % 400 == 0 && code <= 34)
        t.port.receive(report(code++, 10));
      // A processor that pauses before its report, then sends it a frame every 3 ticks.
      for (const int pause : {700, 3000})
        if (line == QStringLiteral("report after %1").arg(pause) && tick >= pause &&
            (tick - pause) % 3 == 0 && code <= 34)
          t.port.receive(report(code++, 10));
      t.ticks(1);
      if (t.panel.reportsOverdue != 0) overdue = tick;
    }
    QCOMPARE(overdue, overdueAt);
    QCOMPARE(t.panel.linksLost, 0);
    QCOMPARE(t.panel.reportsOverdue, overdueAt ? 1 : 0);
    QCOMPARE(t.link.state().ReportWaitTicks, int16_t(0));
    if (line == "slow report") QCOMPARE(t.panel.reportEnds, 1);
    if (overdueAt) QCOMPARE(t.link.state().LinkWatchdogTicks, int16_t(0));
  }

  // The wait for a report is a deadline a quiet scheduler sleeps to: where it ends
  // before the watchdog, the idle stretch ends with it.
  void reportWaitIsAnIdleDeadline() {
    LinkFixture t;
    t.link.SendCommand(1, 2);
    t.port.receive(kAck);
    t.ticks(1);
    while (t.link.state().ReportWaitTicks > 300) t.deliver(QByteArray(1, '\x01'));
    const int left = t.link.state().ReportWaitTicks;
    QCOMPARE(t.link.idleTicks(), left - 1);
    t.link.skipIdleTicks(left - 1);
    QCOMPARE(t.panel.reportsOverdue, 0);
    t.ticks(1);
    QCOMPARE(t.panel.reportsOverdue, 1);
  }

  // 26 steps in the table's order, one per acknowledgement, then the end.
  void bulkDownload() {
    LinkFixture t;
    t.link.StartDownload();
    t.ticks(49);
    QCOMPARE(t.port.writes, QList<QByteArray>{wire::frameBytes(8, 8)});  // only retransmitted
    t.port.onWrite = [&](const QByteArray&) { t.port.receive(kAck); };
    t.port.receive(kAck);
    int ticks = 0;
    while (t.panel.downloadsFinished == 0 && ticks < 100) {
      t.ticks(1);
      ++ticks;
    }
    QCOMPARE(ticks, 26);
    QList<QByteArray> frames;
    for (int p : {8,  9,  7,  11, 12, 13, 15, 16, 17, 19, 20, 21, 22,
                  23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35})
      frames << wire::frameBytes(p, p);
    QCOMPARE(t.port.writes, frames);
    QCOMPARE(t.link.state().DownloadStep, uint8_t(0));
  }

  // A step the processor refuses (0x55, so an armed watchdog stays alive) goes out from
  // the next tick on, 50 ticks apart, ten times; then the command has failed.
  void bulkDownloadStepNeverAcknowledged() {
    LinkFixture t;
    t.connect();
    QList<int> wrote;
    t.port.onWrite = [&](const QByteArray& bytes) {
      QCOMPARE(bytes, wire::frameBytes(8, 5));
      wrote << t.elapsed;
      t.port.receive(kRefused);
    };
    t.panel.downloadValues[8] = 5;
    t.panel.whileMessageShown = [&] { t.link.ResetLinkState(); };  // the offline reset
    t.link.StartDownload();
    t.elapsed = 0;
    t.ticks(700);
    QList<int> expected;
    for (int tick = 1; tick <= 451; tick += 50) expected << tick;
    QCOMPARE(wrote, expected);
    QCOMPARE(t.panel.failedCommands, QList<int>{8});
    QCOMPARE(t.panel.linksLost, 0);
    QCOMPARE(t.link.state().DownloadStep, uint8_t(0));
  }

  // After Finish, the go-offline frame was the last word: no tick, send or reply.
  void finishIsFinal() {
    LinkFixture t;
    t.connect();
    t.link.SendCommand(26, 11);
    t.link.Finish(100);
    QCOMPARE(t.port.writes, (QList<QByteArray>{wire::frameBytes(26, 11), kGoOffline}));
    QCOMPARE(t.port.flushCalls, 1);
    t.link.Finish(100);
    t.link.SendCommand(27, 3);
    t.port.receive(report(1, 40));
    t.ticks(600);
    t.link.ReadComData();
    QCOMPARE(t.port.writes.size(), 2);
    QCOMPARE(t.port.countCalls, 0);
    QCOMPARE(t.panel.linksLost, 0);
  }
};

QTEST_APPLESS_MAIN(LinkTest)
#include "test_link.moc"
