// The menu commands on the link and the processor: connect, go offline, reset,
// store as initial values, exit and closing the window; and a device that vanishes.
#include <QtTest>

#include "link/texts.h"
#include "support/panel_fixture.h"

namespace {

const QByteArray kAck(1, '\xAA');
const QByteArray kGoOffline = QByteArray::fromHex("AA000055");

// What the list does when the user picks an entry.
void choose(Form1& f, int index) {
  control<platform::PortComboBox>(f, "ComSelect")->setCurrentIndex(index);
  emit control<platform::PortComboBox>(f, "ComSelect")->activated(index);
}

}  // namespace

class DeviceCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void connectNeedsAnOpenPort() {
    PanelFixture t(false);
    t.port.present.clear();
    t.f().FormLoad();
    t.dialogs.messages.clear();
    t.f().MenuConnectClick();
    QCOMPARE(t.dialogs.texts(), QStringList{ui::texts::kSelectCom.in(true)});
    QVERIFY(t.port.writes.isEmpty());
    QVERIFY(control<platform::PortComboBox>(t.f(), "ComSelect")->isEnabled());
    QVERIFY(!t.f().link().CommandInFlight());
  }

  // After the line vanished and came back, Connect opens the port the list still shows;
  // only a port that stays closed asks for a choice.
  void connectReopensTheShownPortAfterAReplug() {
    PanelFixture t;
    Form1& f = t.f();
    choose(f, 2);  // COM 3
    t.port.vanish();
    t.port.present.remove(3);
    f.MenuConnectClick();  // still gone
    QCOMPARE(t.dialogs.texts(), QStringList{ui::texts::kSelectCom.in(true)});
    QVERIFY(t.port.writes.isEmpty());

    t.dialogs.messages.clear();
    t.port.present.insert(3);  // plugged in again
    f.MenuConnectClick();
    QVERIFY(t.dialogs.messages.isEmpty());
    QVERIFY(t.port.isOpen());
    QCOMPARE(t.port.portNumber(), 3);
    QCOMPARE(t.port.writes, QList<QByteArray>{PanelFixture::frame(1, 2)});
    QCOMPARE(control<platform::PortComboBox>(f, "ComSelect")->currentText(),
             QStringLiteral("COM 3"));
  }

  // Connected only once the processor's report has ended.
  void connectCompletesWithTheReport() {
    PanelFixture t;
    Form1& f = t.f();
    t.port.clearLog();
    f.MenuConnectClick();
    QCOMPARE(t.port.writes, QList<QByteArray>{QByteArray::fromHex("AA000253")});
    QVERIFY(!control<platform::PortComboBox>(f, "ComSelect")->isEnabled());
    t.port.receive(kAck);
    t.ticks(1);
    QVERIFY(!f.link().CommandInFlight());
    QVERIFY(!f.Connected());
    t.deliver(PanelFixture::report(1, 40));
    t.deliver(PanelFixture::report(25, 12));
    QVERIFY(!f.Connected());
    t.deliver(PanelFixture::report(34, 10));
    QVERIFY(f.Connected());
    QVERIFY(action(f, "MenuOffline")->isEnabled());
    QVERIFY(!action(f, "MenuConnect")->isEnabled());
    QCOMPARE(control<QLabel>(f, "StatusDisplay")->text(), ui::texts::kStatusConnected.in(true));
    QCOMPARE(display(f, 2)->text(), QStringLiteral("40"));
    // Connect while connected does nothing.
    t.port.clearLog();
    f.MenuConnectClick();
    QVERIFY(t.port.writes.isEmpty());
  }

  // A device that acknowledges the connect and never reports ends the attempt at the
  // report's bound (it may only be slow to begin: the watchdog waits for the report's
  // first frame); a line that vanishes during the report, 500 silent ticks after its
  // last frame. Either way the port list can be used again.
  void anUnfinishedConnectEndsOffline_data() {
    QTest::addColumn<int>("reportFrames");
    QTest::addColumn<bool>("vanish");
    QTest::addColumn<int>("endsAfter");  // ticks after the last reception
    QTest::addColumn<QString>("message");
    QTest::newRow("acknowledged, then silence")
        << 0 << false << zq::link::Link::kReportTicks << ui::texts::kReportOverdue.in(true);
    QTest::newRow("line vanishes during the report")
        << 2 << true << 500 << ui::texts::kOffline.in(true);
  }
  void anUnfinishedConnectEndsOffline() {
    QFETCH(int, reportFrames);
    QFETCH(bool, vanish);
    QFETCH(int, endsAfter);
    QFETCH(QString, message);
    PanelFixture t;
    Form1& f = t.f();
    f.MenuConnectClick();
    t.port.receive(kAck);
    t.ticks(1);
    for (int i = 0; i < reportFrames; ++i) t.deliver(PanelFixture::report(1 + i, 20));
    if (vanish) t.port.vanish();
    t.ticks(endsAfter - 1);
    QVERIFY(t.dialogs.messages.isEmpty());
    QVERIFY(!control<platform::PortComboBox>(f, "ComSelect")->isEnabled());
    t.ticks(1);
    QCOMPARE(t.dialogs.texts(), QStringList{message});
    QVERIFY(!f.Connected());
    QVERIFY(action(f, "MenuConnect")->isEnabled());
    QVERIFY(control<platform::PortComboBox>(f, "ComSelect")->isEnabled());
    QCOMPARE(display(f, 2)->text(), QStringLiteral("30"));  // the offline defaults
    // The list is usable: opening it finds and opens the port again.
    emit control<platform::PortComboBox>(f, "ComSelect")->droppedDown();
    QVERIFY(t.port.isOpen());
  }

  // A device that acknowledges the connect (or a reset) and then sends noise keeps the
  // watchdog fed: the wait for the report ends the attempt, with its message, in the
  // offline state and the port list usable.
  void aReportThatNeverEndsEndsOffline_data() {
    QTest::addColumn<bool>("reset");  // a reset while connected, not a connect
    QTest::newRow("connect, then noise") << false;
    QTest::newRow("reset, then noise") << true;
  }
  void aReportThatNeverEndsEndsOffline() {
    QFETCH(bool, reset);
    PanelFixture t;
    Form1& f = t.f();
    if (reset) {
      t.makeConnected();
      f.MenuResetClick();
    } else {
      f.MenuConnectClick();
    }
    t.port.receive(kAck);
    t.ticks(1);
    for (int tick = 1; tick < zq::link::Link::kReportTicks; ++tick) {
      if (tick % 30 == 0) t.port.receive(QByteArray::fromHex("01fe"));
      t.ticks(1);
    }
    QVERIFY(t.dialogs.messages.isEmpty());
    QVERIFY(!control<platform::PortComboBox>(f, "ComSelect")->isEnabled());
    t.ticks(1);
    QCOMPARE(t.dialogs.texts(), QStringList{ui::texts::kReportOverdue.in(true)});
    QVERIFY(!f.Connected());
    QVERIFY(f.WindowEnabled());
    QVERIFY(action(f, "MenuConnect")->isEnabled());
    QVERIFY(control<platform::PortComboBox>(f, "ComSelect")->isEnabled());
    emit control<platform::PortComboBox>(f, "ComSelect")->droppedDown();
    QVERIFY(t.port.isOpen());
  }

  // A line that goes down under a command or a connection: a serial device is sent
  // the frame ten times as always; a network line whose connection failed has closed
  // its port, so the command is given up at the end of its first wait, and both
  // messages say which address went down and why.
  void aLineThatGoesDownIsReportedWithItsReason_data() {
    QTest::addColumn<bool>("network");
    QTest::addColumn<bool>("connected");    // down while connected (the watchdog ends it)
    QTest::addColumn<int>("givenUpAfter");  // ticks, for a command
    QTest::newRow("serial, connect") << false << false << 10 * 50;
    QTest::newRow("network, connect refused")
        << true << false << zq::link::RoundTrip::kFirstWaitTicks;  // nothing measured yet
    QTest::newRow("serial, connected") << false << true << 0;
    QTest::newRow("network, connected") << true << true << 0;
  }
  void aLineThatGoesDownIsReportedWithItsReason() {
    QFETCH(bool, network);
    QFETCH(bool, connected);
    QFETCH(int, givenUpAfter);
    PanelFixture t;
    t.port.network = network;
    Form1& f = t.f();
    if (connected) t.makeConnected();
    t.port.clearLog();
    if (!connected) f.MenuConnectClick();
    const QString why = QStringLiteral("Connection refused");
    t.port.vanish(why);
    int ticks = 0;
    while (t.dialogs.messages.isEmpty() && ticks < 20000) {
      t.ticks(1);
      ++ticks;
    }
    const QString usual = (connected ? ui::texts::kOffline : ui::texts::kSendError).in(true);
    const QString reason =
        ui::texts::kNetworkLineGone.in(true).arg(t.port.deviceName(t.port.portNumber()), why);
    QCOMPARE(t.dialogs.texts(),
             QStringList{network ? usual + QStringLiteral("\r\n\r\n") + reason : usual});
    if (givenUpAfter) QCOMPARE(ticks, givenUpAfter);
    QVERIFY(!f.Connected());
    QVERIFY(control<platform::PortComboBox>(f, "ComSelect")->isEnabled());
  }

  // A device server that refuses the connection is named so, in the words zq-hub and
  // zq-ctl use for it, in the window's language.
  void aRefusedNetworkLineSaysSoInTheCommonWords() {
    PanelFixture t;
    t.port.network = true;
    Form1& f = t.f();
    f.MenuConnectClick();
    t.port.vanish(QStringLiteral("Connection refused"), platform::OpenFailure::Refused);
    for (int ticks = 0; t.dialogs.messages.isEmpty() && ticks < 20000; ++ticks) t.ticks(1);
    const QString address = t.port.deviceName(t.port.portNumber());
    QCOMPARE(t.dialogs.texts(),
             QStringList{ui::texts::kSendError.in(true) + QStringLiteral("\r\n\r\n") + address +
                         QStringLiteral(" 拒绝了连接：设备服务器是否在运行并监听该端口？")});
  }

  void resetHoldsTheWindowUntilTheReport() {
    PanelFixture t;
    t.makeConnected();
    Form1& f = t.f();
    control<QLabel>(f, "StatusDisplay")->setText(QStringLiteral("unchanged"));
    f.MenuResetClick();
    QCOMPARE(t.port.writes, QList<QByteArray>{QByteArray::fromHex("AA000B4A")});
    QCOMPARE(f.link().state().TxWaitTicks, int16_t(200));
    QVERIFY(!f.WindowEnabled());
    QVERIFY(f.Connected());
    t.port.receive(kAck);
    t.ticks(1);
    t.deliver(PanelFixture::report(33, 10));
    QVERIFY(!f.WindowEnabled());
    t.deliver(PanelFixture::report(34, 10));
    QVERIFY(f.WindowEnabled());
    QCOMPARE(control<QLabel>(f, "StatusDisplay")->text(),
             QStringLiteral("unchanged"));  // not connected anew
  }

  void resetAndStoreIgnoredOffline() {
    PanelFixture t;
    t.port.clearLog();
    t.f().MenuResetClick();
    t.f().MenuSaveInitClick();
    t.ticks(300);
    QVERIFY(t.port.writes.isEmpty());
    QVERIFY(t.dialogs.messages.isEmpty());
    QVERIFY(t.f().WindowEnabled());
  }

  // The confirmation waits for the processor's acknowledgement (a failure is the
  // send-failure message, see the tick's tests).
  void storeIsConfirmedOnAcknowledgement_data() {
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("text");
    QTest::newRow("Chinese") << true << "保存完成";
    QTest::newRow("English") << false << "Save OK";
  }
  void storeIsConfirmedOnAcknowledgement() {
    QFETCH(bool, chinese);
    QFETCH(QString, text);
    PanelFixture t;
    t.makeConnected();
    if (!chinese) t.f().ChineseEnglishSwitch();
    t.f().MenuSaveInitClick();
    QCOMPARE(t.port.writes, QList<QByteArray>{QByteArray::fromHex("AA250030")});
    QCOMPARE(t.f().link().state().TxWaitTicks, int16_t(200));
    t.ticks(150);
    QVERIFY(t.dialogs.messages.isEmpty());
    // The confirmation does not hold the tick: the link is watched while it is up.
    int ticksWhileShown = -1;
    t.dialogs.whileMessageShown = [&](const platform::FakeDialogs::Message&) {
      const int before = t.port.countCalls;
      t.ticks(10);
      ticksWhileShown = t.port.countCalls - before;
    };
    t.port.receive(kAck);
    t.ticks(1);
    QCoreApplication::processEvents();
    QCOMPARE(t.dialogs.texts(), QStringList{text});
    QCOMPARE(ticksWhileShown, 10);
    QVERIFY(t.f().Connected());
    t.ticks(400);  // acknowledged: no retransmission, no failure
    QCOMPARE(t.dialogs.messages.size(), 1);
    QCOMPARE(t.port.writes.size(), 1);
  }

  void goOfflineKeepsThePortOpen() {
    PanelFixture t;
    t.makeConnected();
    Form1& f = t.f();
    f.MenuOfflineClick();
    QCOMPARE(t.port.writes.first(), kGoOffline);
    QVERIFY(!f.Connected());
    QVERIFY(action(f, "MenuConnect")->isEnabled());
    QVERIFY(control<platform::PortComboBox>(f, "ComSelect")->isEnabled());
    QVERIFY(t.port.isOpen());
    const int written = t.port.writes.size();
    t.ticks(700);  // never retransmitted, never awaited
    QCOMPARE(t.port.writes.size(), written);
    QVERIFY(t.dialogs.messages.isEmpty());
    f.MenuConnectClick();
    QCOMPARE(t.port.writes.last(), QByteArray::fromHex("AA000253"));
  }

  void exitSaysGoodbye_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("viaClose");
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::newRow("offline, port open") << "open" << false << QList<QByteArray>{kGoOffline};
    QTest::newRow("connected") << "connected" << false << QList<QByteArray>{kGoOffline};
    QTest::newRow("connected, window closed")
        << "connected" << true << QList<QByteArray>{kGoOffline};
    QTest::newRow("no port") << "closed" << false << QList<QByteArray>{};
  }
  void exitSaysGoodbye() {
    QFETCH(QString, state);
    QFETCH(bool, viaClose);
    QFETCH(QList<QByteArray>, writes);
    PanelFixture t;
    if (state == QLatin1String("connected")) t.makeConnected();
    if (state == QLatin1String("closed")) t.port.close();
    t.port.clearLog();
    if (viaClose)
      t.f().close();
    else
      t.f().MenuExitClick();
    QCOMPARE(t.port.writes, writes);
    QCOMPARE(t.port.flushCalls, writes.size());  // flushed before the program ends
    QCOMPARE(t.quits, 1);
    QVERIFY(t.dialogs.messages.isEmpty());
    // No further tick once the program is ending.
    t.port.clearLog();
    t.port.receive(PanelFixture::report(1, 3));
    t.ticks(100);
    QCOMPARE(t.port.countCalls, 0);
    QVERIFY(t.port.writes.isEmpty());
  }

  // Ctrl+C or a logout while a failure message of the tick is up, on a panel whose
  // limits were lowered: exit says goodbye, the interrupted tick stops there (no
  // offline reset, whose limits would follow the goodbye), and after that neither a
  // tick nor a handler writes anything.
  void exitIsFinal_data() {
    QTest::addColumn<bool>("sendFailure");
    QTest::newRow("watchdog runs out") << false;
    QTest::newRow("transmissions used up") << true;
  }
  void exitIsFinal() {
    QFETCH(bool, sendFailure);
    PanelFixture t;
    t.makeConnected();
    Form1& f = t.f();
    control<platform::SpinButton>(f, "MaxMusicVolume")->setValue(40);
    control<platform::SpinButton>(f, "MaxMicVolume")->setValue(30);
    t.port.receive(kAck);
    t.ticks(1);
    if (sendFailure) {
      // Every frame is refused: the watchdog stays alive, the command never succeeds.
      t.port.onWrite = [&](const QByteArray& bytes) {
        if (bytes.size() == 4) t.port.receive(QByteArray(1, '\x55'));
      };
      f.ShowSliderValue(26, 11);
      f.SliderScroll(26);
    }
    t.dialogs.whileMessageShown = [&](const platform::FakeDialogs::Message&) {
      t.port.onWrite = nullptr;
      t.port.clearLog();
      f.MenuExitClick();
    };
    t.ticks(500);
    QCOMPARE(t.dialogs.texts(),
             QStringList{(sendFailure ? ui::texts::kSendError : ui::texts::kOffline).in(true)});
    QCOMPARE(t.quits, 1);
    QCOMPARE(t.port.writes, QList<QByteArray>{kGoOffline});
    QCOMPARE(display(f, 14)->text(), QStringLiteral("40"));
    // Handlers, a processor frame and a second exit write nothing either.
    f.ShowSliderValue(27, 15);
    f.SliderScroll(27);
    f.MusicVocalClick(2);
    t.port.receive(PanelFixture::report(1, 40));
    f.link().ReadComData();
    f.MenuExitClick();
    f.close();
    t.ticks(100);
    QCOMPARE(t.port.writes, QList<QByteArray>{kGoOffline});
    QCOMPARE(t.quits, 1);
  }

  // A USB adapter pulled while connected: the watchdog ends the link, the panel stays
  // usable offline, and the next opening of the list finds the port again.
  void vanishedDevice() {
    PanelFixture t;
    t.makeConnected();
    Form1& f = t.f();
    t.port.vanish();
    t.port.present.remove(1);
    t.ticks(499);
    QVERIFY(f.Connected());
    t.ticks(1);
    QCOMPARE(t.dialogs.texts(), QStringList{ui::texts::kOffline.in(true)});
    QVERIFY(!f.Connected());
    QVERIFY(f.WindowEnabled());
    QVERIFY(control<platform::PortComboBox>(f, "ComSelect")->isEnabled());
    f.MenuConnectClick();
    QCOMPARE(t.dialogs.texts().last(), ui::texts::kSelectCom.in(true));
    t.port.present.insert(1);
    emit control<platform::PortComboBox>(f, "ComSelect")->droppedDown();
    QVERIFY(t.port.isOpen());
    f.MenuConnectClick();
    QCOMPARE(t.port.writes.last(), QByteArray::fromHex("AA000253"));
  }
};

QTEST_MAIN(DeviceCommandsTest)
#include "test_device_commands.moc"
