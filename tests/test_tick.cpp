// The tick with the window: the menus' commands given up after their transmissions,
// the SaveMode blink, and the bulk download of the panel's values. The link's own
// schedule is tested without a window (test_link).
#include <QtTest>

#include "link/texts.h"
#include "support/panel_fixture.h"

using platform::buttonFace;
using platform::kBlinkGreen;
using platform::kSelectionRed;

namespace {

const QByteArray kAck(1, '\xAA');

QString sendError() { return ui::texts::kSendError.in(true); }

struct Frame {
  int parameter;
  int value;
};

}  // namespace

class TickTest : public QObject {
  Q_OBJECT

 private slots:
  // Ten transmissions, then the failure; counted from the menu command at tick 0.
  void retransmission_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QList<int>>("writeTicks");
    QTest::addColumn<int>("failTick");
    QTest::addColumn<bool>("staysConnected");
    QList<int> every50, after200;
    for (int t = 0; t <= 450; t += 50) every50 << t;
    after200 << 0;
    for (int t = 200; t <= 600; t += 50) after200 << t;
    QTest::newRow("connect") << "connect" << QByteArray::fromHex("AA000253") << every50 << 500
                             << false;
    QTest::newRow("reset") << "reset" << QByteArray::fromHex("AA000B4A") << after200 << 650
                           << false;
    QTest::newRow("store as initial values")
        << "saveinit" << QByteArray::fromHex("AA250030") << after200 << 650 << true;
  }
  void retransmission() {
    QFETCH(QString, command);
    QFETCH(QByteArray, frame);
    QFETCH(QList<int>, writeTicks);
    QFETCH(int, failTick);
    QFETCH(bool, staysConnected);
    PanelFixture t;
    Form1& f = t.f();
    if (command != QLatin1String("connect")) t.makeConnected();
    QList<int> wrote, shown;
    // The processor refuses every frame: that keeps an armed watchdog alive (a silent
    // processor's watchdog is another test) and acknowledges nothing.
    t.port.onWrite = [&](const QByteArray& bytes) {
      QCOMPARE(bytes, frame);
      wrote << t.elapsed;
      t.port.receive(QByteArray(1, '\x55'));
    };
    t.dialogs.whileMessageShown = [&](const platform::FakeDialogs::Message&) {
      shown << t.elapsed;
    };
    t.elapsed = 0;
    if (command == QLatin1String("connect")) f.MenuConnectClick();
    if (command == QLatin1String("reset")) f.MenuResetClick();
    if (command == QLatin1String("saveinit")) f.MenuSaveInitClick();
    t.ticks(800);
    QCOMPARE(wrote, writeTicks);
    QCOMPARE(shown, QList<int>{failTick});
    QCOMPARE(t.dialogs.texts(), QStringList{sendError()});
    QCOMPARE(f.Connected(), staysConnected);
    QVERIFY(f.WindowEnabled());
    QVERIFY(!f.link().CommandInFlight());
    QCOMPARE(control<platform::PortComboBox>(f, "ComSelect")->isEnabled(), !staysConnected);
    if (staysConnected) {
      // Nothing is left waiting: Mute is taken at once.
      t.port.onWrite = nullptr;
      f.MuteClick();
      QCOMPARE(t.port.writes.last(), PanelFixture::frame(1, 10));
    }
  }

  void saveModeBlink_data() {
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("500 red") << 0 << kSelectionRed;
    QTest::newRow("451 red") << 49 << kSelectionRed;
    QTest::newRow("450 green") << 50 << kBlinkGreen;
    QTest::newRow("401 green") << 99 << kBlinkGreen;
    QTest::newRow("400 red") << 100 << kSelectionRed;
    QTest::newRow("51 red") << 449 << kSelectionRed;
    QTest::newRow("50 green") << 450 << kBlinkGreen;
    QTest::newRow("1 green") << 499 << kBlinkGreen;
    QTest::newRow("0 button face") << 500 << buttonFace();
    QTest::newRow("after") << 700 << buttonFace();
  }
  void saveModeBlink() {
    QFETCH(int, elapsed);
    QFETCH(QColor, colour);
    PanelFixture t;
    t.f().SaveModeClick();
    t.ticks(elapsed);
    QCOMPARE(button(t.f(), "SaveMode")->backColor(), colour);
  }

  // 26 frames in the table's order, one per acknowledgement; the window is enabled in
  // the tick that takes the 26th acknowledgement.
  void bulkDownload() {
    PanelFixture t;
    t.makeConnected();
    Form1& f = t.f();
    f.MarkPitch(3);
    f.MarkGroup(buttons(f, "MusicVocal"), 2);
    f.ShowSliderValue(7, 4);
    control<QRadioButton>(f, "SurroundMode2")->setChecked(true);
    f.ShowSliderValue(12, 4);
    f.ShowSliderValue(13, 120);
    f.MarkGroup(buttons(f, "FeedbackMode"), 3);
    QList<Frame> expected{{8, 3}, {9, 2}, {7, 4}, {11, 1}, {12, 4}, {13, 120}, {15, 3}};
    for (int p : {16, 17, 19, 20, 21, 22, 23, 24, 25}) {
      f.ShowSliderValue(p, p);
      expected.append({p, p});
    }
    for (int p = 26; p <= 35; ++p) {
      f.ShowSliderValue(p, p - 20);
      expected.append({p, p - 20});
    }
    t.port.clearLog();
    f.SetWindowEnabled(false);
    f.link().StartDownload();

    // Unanswered, the first step is only retransmitted.
    t.ticks(49);
    QCOMPARE(t.port.writes, QList<QByteArray>{PanelFixture::frame(8, 3)});
    t.port.onWrite = [&](const QByteArray&) { t.port.receive(kAck); };
    t.port.receive(kAck);
    int ticksToEnable = 0;
    while (!f.WindowEnabled() && ticksToEnable < 100) {
      t.ticks(1);
      ++ticksToEnable;
    }
    // Step 1's acknowledgement is waiting: 25 more steps, then the end in the tick
    // that takes the 26th acknowledgement.
    QCOMPARE(ticksToEnable, 26);
    QList<QByteArray> frames;
    for (const Frame& e : expected) frames << PanelFixture::frame(e.parameter, e.value);
    QCOMPARE(t.port.writes, frames);
    QCOMPARE(f.link().state().DownloadStep, uint8_t(0));
    QVERIFY(f.Connected());
  }

  // A download step the processor refuses (it answers 0x55, so the watchdog stays
  // alive) goes out from the next tick on, 50 ticks apart, ten times; then the
  // send-failure message and the offline state.
  void bulkDownloadStepNeverAcknowledged() {
    PanelFixture t;
    t.makeConnected();
    Form1& f = t.f();
    QList<int> wrote, shown;
    t.port.onWrite = [&](const QByteArray& bytes) {
      QCOMPARE(bytes, PanelFixture::frame(8, 5));
      wrote << t.elapsed;
      t.port.receive(QByteArray(1, '\x55'));
    };
    t.dialogs.whileMessageShown = [&](const platform::FakeDialogs::Message&) {
      shown << t.elapsed;
      QVERIFY(!f.WindowEnabled());
    };
    f.SetWindowEnabled(false);
    f.link().StartDownload();
    t.elapsed = 0;
    t.ticks(700);
    QList<int> expected;
    for (int tick = 1; tick <= 451; tick += 50) expected << tick;
    QCOMPARE(wrote, expected);
    QCOMPARE(shown, QList<int>{501});
    QCOMPARE(t.dialogs.texts(), QStringList{sendError()});
    QCOMPARE(f.link().state().DownloadStep, uint8_t(0));
    QVERIFY(f.WindowEnabled());
    QVERIFY(!f.Connected());
    QVERIFY(action(f, "MenuConnect")->isEnabled());
  }

  void bulkDownloadValuesOfTheDefaults() {
    PanelFixture t;  // key centre, no vocal mode, AutoLevel OFF, 100Hz
    Form1& f = t.f();
    f.MarkGroup(buttons(f, "MusicVocal"), -1);
    QCOMPARE(f.DownloadValue(8), 5);
    QCOMPARE(f.DownloadValue(9), 4);
    QCOMPARE(display(f, 7)->text(), QStringLiteral("OFF"));
    QCOMPARE(f.DownloadValue(7), 0);
    QCOMPARE(f.DownloadValue(11), 0);
    QCOMPARE(f.DownloadValue(13), 100);
    QCOMPARE(f.DownloadValue(26), 10);
  }

  void bulkDownloadEndsOnALostLink() {
    PanelFixture t;
    t.makeConnected();
    Form1& f = t.f();
    int answers = 3;
    t.port.onWrite = [&](const QByteArray&) {
      if (answers-- > 0) t.port.receive(kAck);
    };
    f.SetWindowEnabled(false);
    f.link().StartDownload();
    t.ticks(700);
    QCOMPARE(t.dialogs.messages.size(), 1);
    QCOMPARE(f.link().state().DownloadStep, uint8_t(0));
    QVERIFY(f.WindowEnabled());
    QVERIFY(!f.Connected());
    const QList<QByteArray> distinct(t.port.writes.begin(),
                                     std::unique(t.port.writes.begin(), t.port.writes.end()));
    QCOMPARE(distinct.size(), 4);  // steps 1 to 4, the last one retransmitted
  }
};

QTEST_MAIN(TickTest)
#include "test_tick.moc"
