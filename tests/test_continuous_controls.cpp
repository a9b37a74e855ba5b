// The sliders and the volume-limit spin buttons, driven by real input events.
#include <QToolButton>
#include <QtTest>

#include "support/panel_fixture.h"

namespace {

// Moves a slider the way the user does.
void key(platform::TipSlider* s, Qt::Key k) { QTest::keyClick(s, k); }

// Picks out the four-byte frames of one parameter. The second byte of a frame is the parameter
// number less one, so parameter 3 is found by the byte 02. Shorter writes, such as one-byte
// replies, are skipped.
QList<QByteArray> framesOf(const platform::FakeSerialPort& port, int parameter) {
  QList<QByteArray> found;
  for (const QByteArray& w : port.writes)
    if (w.size() == 4 && static_cast<uint8_t>(w[1]) == parameter - 1) found << w;
  return found;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name. Each test starts with the port open but offline; one that expects frames calls
// makeConnected() first.
class ContinuousControls : public QObject {
  Q_OBJECT

  std::unique_ptr<PanelFixture> fx;

 private slots:
  // Runs before each test and builds a panel of its own, so no slider position or pending frame
  // carries over.
  void init() {
    fx = std::make_unique<PanelFixture>(false);
    fx->form->show();
    // The window has to be on the screen first: a mouse click is aimed at a point computed from
    // the slider's laid-out width.
    QVERIFY(QTest::qWaitForWindowExposed(fx->form.get()));
    fx->openPort();
    // Comes last, because the tests compare port.writes as a whole and a frame from opening the
    // port would count as theirs.
    fx->port.clearLog();
  }
  void cleanup() { fx.reset(); }

  void offlineMoveShowsButSendsNothing() {
    Form1& f = fx->f();
    key(slider(f, 23), Qt::Key_Home);  // EchoDelayL to its top end
    // The slider is upside down against its display: the top end is value 0 and shows the largest
    // setting.
    QCOMPARE(slider(f, 23)->value(), 0);
    QCOMPARE(display(f, 23)->text(), QString("250"));
    QCOMPARE(slider(f, 23)->tipText(), QString("250"));
    QVERIFY(fx->port.writes.isEmpty());
  }

  void connectedMoveSendsItsFrame_data() {
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("keyCode");
    QTest::addColumn<QString>("text");
    // The complete frame expected on the line. Two rows spell it out in hex as a check that does
    // not depend on wire::frameBytes.
    QTest::addColumn<QByteArray>("frame");
    // From the offline defaults: the equaliser in the middle, the balance centred,
    // the crossover at 100Hz, the automatic level off (its bottom end).
    QTest::newRow("eq one step up")
        << 26 << int(Qt::Key_Up) << "+1dB" << QByteArray::fromHex("AA190B31");
    // The middle is byte 10 (0dB), so one step down sends 09. The last byte brings the sum of the
    // four to FF: AA + 19 + 09 + 33.
    QTest::newRow("eq one step down")
        << 26 << int(Qt::Key_Down) << "-1dB" << QByteArray::fromHex("AA190933");
    // The balance runs from byte 0 (L-10) to byte 20 (R-10), with the centre at 10.
    QTest::newRow("balance to the L end")
        << 12 << int(Qt::Key_Home) << "L-10" << wire::frameBytes(12, 0);
    QTest::newRow("balance to the R end")
        << 12 << int(Qt::Key_End) << "R-10" << wire::frameBytes(12, 20);
    // The crossover's byte is the frequency in Hz itself, hence 160 here and 101 for one step
    // above the default 100.
    QTest::newRow("crossover to the top")
        << 13 << int(Qt::Key_Home) << "160Hz" << wire::frameBytes(13, 160);
    QTest::newRow("crossover one step up")
        << 13 << int(Qt::Key_Up) << "101Hz" << wire::frameBytes(13, 101);
    QTest::newRow("auto level up") << 7 << int(Qt::Key_Up) << "1" << wire::frameBytes(7, 1);
    QTest::newRow("sing subwoofer up") << 17 << int(Qt::Key_Up) << "1" << wire::frameBytes(17, 1);
    QTest::newRow("music volume to top")
        << 2 << int(Qt::Key_Home) << "62" << wire::frameBytes(2, 62);
  }
  void connectedMoveSendsItsFrame() {
    QFETCH(int, parameter);
    QFETCH(int, keyCode);
    QFETCH(QString, text);
    QFETCH(QByteArray, frame);
    fx->makeConnected();
    Form1& f = fx->f();
    key(slider(f, parameter), Qt::Key(keyCode));
    QCOMPARE(display(f, parameter)->text(), text);
    QCOMPARE(slider(f, parameter)->tipText(), text);
    // Comparing the whole list also proves that one key press writes one frame and no duplicate.
    QCOMPARE(fx->port.writes, QList<QByteArray>{frame});
    // The move leaves the link waiting for the reply to this very parameter, with the wait and the
    // retries at their full counts because no tick has run yet.
    QCOMPARE(f.link().state().TxParam, uint8_t(parameter));
    QCOMPARE(f.link().state().TxWaitTicks, int16_t(50));
    QCOMPARE(f.link().state().TxRetries, uint8_t(10));
  }

  void autoLevelBottomEndSendsZero() {
    fx->makeConnected();
    Form1& f = fx->f();
    // The slider starts at its bottom end, where End would move nothing and send nothing. One step
    // up first makes the second key a real move.
    key(slider(f, 7), Qt::Key_Up);
    key(slider(f, 7), Qt::Key_End);
    QCOMPARE(display(f, 7)->text(), QString("OFF"));
    QCOMPARE(fx->port.writes.last(), wire::frameBytes(7, 0));
  }

  void aKeyAtTheEndMovesNothing() {
    fx->makeConnected();
    Form1& f = fx->f();
    key(slider(f, 7), Qt::Key_Down);  // already at the bottom end
    QVERIFY(fx->port.writes.isEmpty());
  }

  void clickOnTheTrackMovesOneStep() {
    fx->makeConnected();
    Form1& f = fx->f();
    platform::TipSlider* s = slider(f, 26);
    QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() / 2, 3));  // above the thumb
    // One step from the middle position 10 towards the top gives 9, and the byte sent is 20 - 9 =
    // 11.
    QCOMPARE(s->value(), 9);
    QCOMPARE(fx->port.writes, QList<QByteArray>{wire::frameBytes(26, 11)});
  }

  void twoMovesOnlyTheSecondIsAwaited() {
    fx->makeConnected();
    Form1& f = fx->f();
    key(slider(f, 26), Qt::Key_Up);
    // 30 ticks are fewer than the 50 of a full wait, so the second move arrives while the first
    // frame is unanswered.
    fx->ticks(30);  // the first is still waiting
    key(slider(f, 26), Qt::Key_Up);
    QCOMPARE(fx->port.writes.size(), 2);
    QCOMPARE(f.link().state().TxParam, uint8_t(26));
    // The second move's value 12 has replaced the 11 of the first, and the wait starts again from
    // 50.
    QCOMPARE(f.link().state().TxValue, uint8_t(12));
    QCOMPARE(f.link().state().TxWaitTicks, int16_t(50));
  }

  void positionsSetByTheProgramSendNothing() {
    fx->makeConnected();
    Form1& f = fx->f();
    f.ShowSliderValue(26, 15);
    // Setting the widget directly is silent too, so frames come from the user's input and not from
    // a mere change of value.
    slider(f, 20)->setValue(3);
    QCOMPARE(display(f, 26)->text(), QString("+5dB"));
    // Byte 15 is +5dB and stands at position 20 - 15 = 5.
    QCOMPARE(slider(f, 26)->value(), 5);
    QVERIFY(fx->port.writes.isEmpty());
  }

  // MicVolume at 42, the limit stepped down with the arrow one step at a time.
  void loweringTheLimitHoldsTheVolume() {
    fx->makeConnected();
    Form1& f = fx->f();
    f.ShowSliderValue(3, 42);
    QCOMPARE(slider(f, 3)->value(), 0);
    // Twelve clicks, 41 down to 30, each sending the new limit as parameter 18.
    for (int expected = 41; expected >= 30; --expected) {
      QTest::mouseClick(control<platform::SpinButton>(f, "MaxMicVolume")->downArrow(),
                        Qt::LeftButton);
      QCOMPARE(control<platform::SpinButton>(f, "MaxMicVolume")->value(), expected);
      QCOMPARE(fx->port.writes.last(), wire::frameBytes(18, expected));
    }
    QCOMPARE(fx->port.writes.size(), 12);
    // The volume shown falls with the limit, but no frame for parameter 3 goes out.
    QVERIFY(framesOf(fx->port, 3).isEmpty());
    QCOMPARE(display(f, 18)->text(), QString("30"));
    QCOMPARE(display(f, 3)->text(), QString("30"));
    QCOMPARE(slider(f, 3)->maximum(), 30);
    QCOMPARE(slider(f, 3)->value(), 0);
  }

  void aVolumeUnderTheLimitKeepsItsValue() {
    Form1& f = fx->f();
    f.ShowSliderValue(3, 20);
    control<platform::SpinButton>(f, "MaxMicVolume")->setValue(30);
    QCOMPARE(display(f, 3)->text(), QString("20"));
    // The position is the limit less the volume, 30 - 20 = 10. It has to be worked out anew when
    // the limit changes, even though the volume stays 20.
    QCOMPARE(slider(f, 3)->value(), 10);
    QCOMPARE(display(f, 18)->text(), QString("30"));
    QVERIFY(fx->port.writes.isEmpty());  // offline
  }

  void theLimitStopsAtOne() {
    Form1& f = fx->f();
    control<platform::SpinButton>(f, "MaxMusicVolume")->setValue(2);
    QTest::mouseClick(control<platform::SpinButton>(f, "MaxMusicVolume")->downArrow(),
                      Qt::LeftButton);
    // This second click must be lost. Had it counted down to 0, the click up below would give 1
    // and not 2.
    QTest::mouseClick(control<platform::SpinButton>(f, "MaxMusicVolume")->downArrow(),
                      Qt::LeftButton);
    QCOMPARE(control<platform::SpinButton>(f, "MaxMusicVolume")->value(), 1);
    QTest::mouseClick(control<platform::SpinButton>(f, "MaxMusicVolume")->upArrow(),
                      Qt::LeftButton);
    QCOMPARE(control<platform::SpinButton>(f, "MaxMusicVolume")->value(), 2);
    QCOMPARE(slider(f, 2)->maximum(), 2);
  }

  void theLimitFollowsTheArrowKeys() {
    fx->makeConnected();
    Form1& f = fx->f();
    QTest::keyClick(control<platform::SpinButton>(f, "MaxMusicVolume"), Qt::Key_Down);
    QTest::keyClick(control<platform::SpinButton>(f, "MaxMusicVolume"), Qt::Key_Down);
    QTest::keyClick(control<platform::SpinButton>(f, "MaxMusicVolume"), Qt::Key_Up);
    QCOMPARE(control<platform::SpinButton>(f, "MaxMusicVolume")->value(), 61);
    // Starting from 62, each key press sends its own frame, including the return to 61.
    QCOMPARE(fx->port.writes, (QList<QByteArray>{wire::frameBytes(14, 61), wire::frameBytes(14, 60),
                                                 wire::frameBytes(14, 61)}));
  }

  void aDisabledSpinButtonChangesNothing() {
    fx->makeConnected();
    Form1& f = fx->f();
    control<platform::SpinButton>(f, "MaxMicVolume")->setEnabled(false);
    // Even a value set by the program has no effect while the button is disabled: the slider's
    // range, the limit shown and the line stay as they were.
    control<platform::SpinButton>(f, "MaxMicVolume")->setValue(25);
    QCOMPARE(slider(f, 3)->maximum(), 42);
    QCOMPARE(display(f, 18)->text(), QString("42"));
    QVERIFY(fx->port.writes.isEmpty());
  }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated .moc has to be included at
// the end here.
QTEST_MAIN(ContinuousControls)
#include "test_continuous_controls.moc"
