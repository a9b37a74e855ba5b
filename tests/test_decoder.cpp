// The processor's report frames: what is taken, what is refused, what each one moves,
// and that every byte sequence gets exactly one reply and leaves the panel whole.
#include <QRandomGenerator>
#include <QtTest>

#include "link/catalogue.h"
#include "link/texts.h"
#include "support/panel_fixture.h"

using platform::buttonFace;
using platform::kSelectionRed;

namespace {

const QByteArray kTaken(1, '\xAA');
const QByteArray kRefused(1, '\x55');

// Everything a report could change, as text, to show that a frame changed nothing.
QStringList panelState(Form1& f) {
  // Snapshots are compared as whole lists, so entries must keep the same order between two calls.
  // Some parameter numbers may have no display or no slider, hence the null checks. Display and
  // slider numbers run one ahead of wire codes: code 1 is shown at number 2.
  QStringList s;
  for (int n = 1; n <= wire::kParameterCount; ++n) {
    if (display(f, n)) s << display(f, n)->text();
    // The maximum is recorded along with the value because a limit report can lower a slider's
    // range without moving the slider itself.
    if (slider(f, n))
      s << QString::number(slider(f, n)->value()) << QString::number(slider(f, n)->maximum());
  }
  auto group = [&s](const auto& buttons) {
    for (auto* b : buttons) s << b->backColor().name();
  };
  group(buttons(f, "MusicSelect"));
  group(buttons(f, "MusicVocal"));
  group(buttons(f, "MusicPitch"));
  group(buttons(f, "FeedbackMode"));
  // The pitch buttons keep the plain face colour whatever key is selected, so their colours alone
  // would miss a key change; the picture on button 5 is recorded as well.
  s << QString::number(buttons(f, "MusicPitch")[5]->pictureKey())
    << button(f, "Mute")->backColor().name()
    << QString::number(control<platform::SpinButton>(f, "MaxMusicVolume")->value())
    << QString::number(control<platform::SpinButton>(f, "MaxMicVolume")->value())
    << QString::number(control<QRadioButton>(f, "SurroundMode2")->isChecked())
    << control<QLabel>(f, "StatusDisplay")->text()
    << QString::number(action(f, "MenuConnect")->isEnabled()) << QString::number(f.Connected())
    << QString::number(control<QCheckBox>(f, "LoadFile")->isChecked())
    << QString::number(f.WindowEnabled());
  return s;
}

// Reads indices 0 to 4 without checking the size, so the group must hold at least five buttons.
// The result is in ascending order, which the expected lists rely on.
QList<int> redButtons(const std::vector<platform::ColorButton*>& group) {
  QList<int> red;
  for (int i = 0; i < 5; ++i)
    if (group[i]->backColor() == kSelectionRed) red << i;
  return red;
}

// Spoils only the check byte, on a copy taken by value, so code and value stay within range and a
// refusal can come only from the check. The frame must already have its four bytes.
QByteArray withCheck(QByteArray frame, int delta) {
  frame[3] = static_cast<char>(static_cast<uint8_t>(frame[3]) + delta);
  return frame;
}

}  // namespace

// Qt Test runs each slot ending in _data before the slot of the same name and repeats that slot
// for every row; the QFETCH names must match the column names. Each run builds its own
// PanelFixture, so no panel state carries over between rows.
class DecoderTest : public QObject {
  Q_OBJECT

 private slots:
  void takenReportMovesSliderAndLabel_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("reading");
    // Most sliders run top-down, so the expected reading is minimum plus maximum minus value:
    // volume 62 on 0 to 62 reads 0, and EQ value 4 on 0 to 20 reads 16.
    QTest::newRow("MusicVolume 62 at the top") << 1 << 62 << "62" << 0;
    QTest::newRow("MusicVolume 0 at the bottom") << 1 << 0 << "0" << 62;
    QTest::newRow("AutoLevel 0 is OFF") << 6 << 0 << "OFF" << 6;
    QTest::newRow("MusicBalance 10 in the middle") << 11 << 10 << "0" << 10;
    // Balance is the exception to the reversed reading: the slider holds the value itself, and the
    // label shows its distance from the middle, 10. So 4 gives L-6 and 17 gives R-7.
    QTest::newRow("MusicBalance 4 is L-6 at 4") << 11 << 4 << "L-6" << 4;
    QTest::newRow("MusicBalance 17 is R-7 at 17") << 11 << 17 << "R-7" << 17;
    // A value below the slider's lower end is accepted but raised to 40 before it is shown, and 40
    // + 160 - 40 puts the slider at 160.
    QTest::newRow("SubwoofLpf 20 becomes 40Hz at Max") << 12 << 20 << "40Hz" << 160;
    QTest::newRow("SubwoofLpf 160 at Min") << 12 << 160 << "160Hz" << 40;
    QTest::newRow("EchoDelayL 250") << 22 << 250 << "250" << 0;
    QTest::newRow("MusicEQ100Hz 20 is +10dB") << 25 << 20 << "+10dB" << 0;
    QTest::newRow("MusicEQ100Hz 0 is -10dB") << 25 << 0 << "-10dB" << 20;
    QTest::newRow("MusicEQ100Hz 10 is 0dB") << 25 << 10 << "0dB" << 10;
    QTest::newRow("MicEQ2k7Hz 4 is -6dB") << 33 << 4 << "-6dB" << 16;
  }
  void takenReportMovesSliderAndLabel() {
    QFETCH(int, code);
    QFETCH(int, value);
    QFETCH(QString, text);
    QFETCH(int, reading);
    PanelFixture t;
    t.port.clearLog();
    t.deliver(PanelFixture::report(code, value));
    QCOMPARE(t.port.writes, QList<QByteArray>{kTaken});
    QCOMPARE(display(t.f(), code + 1)->text(), text);
    QCOMPARE(slider(t.f(), code + 1)->value(), reading);
    QVERIFY(t.port.incoming.isEmpty());
  }

  // Refused frames (0x55) and frames beyond the settings (0xAA) leave the panel alone.
  void frameChangesNothing_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("MusicVolume 63") << PanelFixture::report(1, 63) << kRefused;
    QTest::newRow("MicVolume 43") << PanelFixture::report(2, 43) << kRefused;
    QTest::newRow("AutoLevel 7") << PanelFixture::report(6, 7) << kRefused;
    QTest::newRow("MusicPitch 11") << PanelFixture::report(7, 11) << kRefused;
    QTest::newRow("surround mode 2") << PanelFixture::report(10, 2) << kRefused;
    QTest::newRow("SubwoofLpf 161") << PanelFixture::report(12, 161) << kRefused;
    QTest::newRow("MaxMusicVolume 63") << PanelFixture::report(13, 63) << kRefused;
    QTest::newRow("EchoDelayR 251") << PanelFixture::report(23, 251) << kRefused;
    // Code 34 ends a report and would complete the connection. With 21, one above its largest
    // value, it must not do so; the snapshot would show it in the Connected and MenuConnect
    // entries.
    QTest::newRow("MicEQ8kHz 21 completes nothing") << PanelFixture::report(34, 21) << kRefused;
    QTest::newRow("check one too high") << withCheck(PanelFixture::report(1, 30), +1) << kRefused;
    QTest::newRow("check one too low") << withCheck(PanelFixture::report(34, 10), -1) << kRefused;
    QTest::newRow("first byte not 0xAA") << QByteArray::fromHex("55000055") << kRefused;
    // Incomplete frames are answered too. Without a reply to a short read, the rule of exactly one
    // reply per byte sequence would not hold.
    QTest::newRow("three bytes") << PanelFixture::report(1, 30).left(3) << kRefused;
    QTest::newRow("one byte") << QByteArray(1, '\xAA') << kRefused;
    // Codes above 34 have no setting on the panel, yet a frame with a correct check is still
    // acknowledged rather than refused.
    QTest::newRow("code 35") << PanelFixture::report(35, 3) << kTaken;
    QTest::newRow("code 40") << PanelFixture::report(40, 7) << kTaken;
    QTest::newRow("code 255") << PanelFixture::report(255, 255) << kTaken;
    QTest::newRow("mute report 2") << PanelFixture::report(0, 2) << kTaken;
  }
  void frameChangesNothing() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, reply);
    PanelFixture t;
    const QStringList before = panelState(t.f());
    t.port.clearLog();
    t.deliver(bytes);
    QCOMPARE(t.port.writes, QList<QByteArray>{reply});
    QCOMPARE(panelState(t.f()), before);
    QVERIFY(t.port.incoming.isEmpty());
    // Both receive counters must be back at zero, after a refusal as well, so that the next frame
    // is timed from a fresh start and not from a leftover count.
    QCOMPARE(t.f().link().state().RxLastCount, int16_t(0));
    QCOMPARE(t.f().link().state().RxStableTicks, uint8_t(0));
  }

  // Every wire code's accepted range, from the processor's table: the largest value
  // is taken, one more is refused and changes nothing. Codes 0 and 9 and those above
  // 34 take any byte.
  void acceptedRangeOfEveryCode_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("largest");
    QTest::addColumn<bool>("changes");  // whether the largest value moves anything
    const struct {
      int code, largest;
      // For codes 13 and 17 the largest value is the limit the panel already starts with, so the
      // frame is taken and nothing moves. For code 0, 255 is not one of the values that act on the
      // mute button.
      bool changes;
    } rows[] = {{0, 255, false}, {1, 62, true},  {2, 42, true},   {3, 20, true},   {4, 20, true},
                {5, 20, true},   {6, 6, true},   {7, 10, true},   {8, 3, true},    {9, 255, true},
                {10, 1, true},   {11, 20, true}, {12, 160, true}, {13, 62, false}, {14, 3, true},
                {15, 40, true},  {16, 20, true}, {17, 42, false}, {18, 40, true},  {19, 40, true},
                {20, 40, true},  {21, 40, true}, {22, 250, true}, {23, 250, true}, {24, 40, true},
                {25, 20, true},  {26, 20, true}, {27, 20, true},  {28, 20, true},  {29, 20, true},
                {30, 20, true},  {31, 20, true}, {32, 20, true},  {33, 20, true},  {34, 20, true},
                {35, 255, false}};
    for (const auto& r : rows) QTest::addRow("code %d", r.code) << r.code << r.largest << r.changes;
  }
  void acceptedRangeOfEveryCode() {
    QFETCH(int, code);
    QFETCH(int, largest);
    QFETCH(bool, changes);
    PanelFixture t;
    const QStringList defaults = panelState(t.f());
    t.port.clearLog();
    t.deliver(PanelFixture::report(code, largest));
    QCOMPARE(t.port.writes, QList<QByteArray>{kTaken});
    QCOMPARE(panelState(t.f()) != defaults, changes);
    // A value is one byte, so there is no 256 to try as the refused neighbour.
    if (largest == 255) return;
    // A second snapshot is needed because the accepted frame has usually moved something;
    // comparing with the defaults would then fail even if the refusal changed nothing.
    const QStringList before = panelState(t.f());
    t.port.clearLog();
    t.deliver(PanelFixture::report(code, largest + 1));
    QCOMPARE(t.port.writes, QList<QByteArray>{kRefused});
    QCOMPARE(panelState(t.f()), before);
  }

  void musicSelectTakesLowThreeBits_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<int>>("red");
    // The low two bits pick one of buttons 0 to 3, and bit 2 lights button 4 in addition. 13 & 7
    // is 5, that is 4 + 1, so buttons 1 and 4 are red; 255 & 7 is 7, so 3 and 4 are.
    QTest::newRow("13 is 5: Auto and BGM") << 13 << QList<int>{1, 4};
    QTest::newRow("2") << 2 << QList<int>{2};
    QTest::newRow("255 is 7") << 255 << QList<int>{3, 4};
  }
  void musicSelectTakesLowThreeBits() {
    QFETCH(int, value);
    QFETCH(QList<int>, red);
    PanelFixture t;
    t.port.clearLog();
    t.deliver(PanelFixture::report(9, value));
    QCOMPARE(t.lastWrite(), kTaken);
    QCOMPARE(redButtons(buttons(t.f(), "MusicSelect")), red);
    QCOMPARE(int(t.f().link().state().RxValue), value & 7);
  }

  // The selected key shows only in the picture of button 5: picture 1 while another key is
  // selected, picture 2 when key 5 itself is. The closing loop checks that no button turns red as
  // in the other groups.
  void keyButtonsShowTheKey() {
    PanelFixture t;
    t.deliver(PanelFixture::report(7, 3));
    QCOMPARE(t.f().SelectedPitch(), 3);
    QCOMPARE(buttons(t.f(), "MusicPitch")[5]->pictureKey(), 1);
    t.deliver(PanelFixture::report(7, 5));
    QCOMPARE(buttons(t.f(), "MusicPitch")[5]->pictureKey(), 2);
    for (auto* b : buttons(t.f(), "MusicPitch")) QCOMPARE(b->backColor(), buttonFace());
  }

  void groupsAndMute() {
    PanelFixture t;
    t.deliver(PanelFixture::report(8, 3));
    QCOMPARE(Form1::SelectedIndex(buttons(t.f(), "MusicVocal")), 3);
    t.deliver(PanelFixture::report(14, 2));
    QCOMPARE(Form1::SelectedIndex(buttons(t.f(), "FeedbackMode")), 2);
    // A processor's mute shows red; no report turns it back.
    t.deliver(PanelFixture::report(0, 10));
    // Sent twice to prove that the report sets the mute and does not toggle it; a toggle would
    // leave the button in its plain colour here.
    t.deliver(PanelFixture::report(0, 10));
    t.deliver(PanelFixture::report(0, 0));
    QCOMPARE(button(t.f(), "Mute")->backColor(), kSelectionRed);
    // Not even a hub's two frames of its own, on a line that is no hub's.
    t.makeConnected();
    t.deliver(PanelFixture::report(0, wire::command::HubSoundOn));
    t.deliver(PanelFixture::report(0, wire::command::HubReportBegins));
    QCOMPARE(button(t.f(), "Mute")->backColor(), kSelectionRed);
    QVERIFY(t.f().isEnabled());
    // On a hub's line the sound is on again, and a report begun elsewhere holds the
    // window until its end.
    t.port.hub = true;
    t.deliver(PanelFixture::report(0, wire::command::HubSoundOn));
    QCOMPARE(button(t.f(), "Mute")->backColor(), buttonFace());
    t.deliver(PanelFixture::report(0, wire::command::HubReportBegins));
    QVERIFY(!t.f().isEnabled());
    // Code 34 is the last frame of a report, so it is what releases the window held by
    // HubReportBegins.
    t.deliver(PanelFixture::report(34, 10));
    QVERIFY(t.f().isEnabled());
  }

  // A reported limit is shown and applied without being sent back, even while connected.
  void limitReportIsNotSentBack() {
    PanelFixture t;
    t.makeConnected();
    t.deliver(PanelFixture::report(13, 40));
    QCOMPARE(control<platform::SpinButton>(t.f(), "MaxMusicVolume")->value(), 40);
    QCOMPARE(display(t.f(), 14)->text(), QStringLiteral("40"));
    // A limit acts on a different parameter's slider: code 13 caps slider 2, the music volume, and
    // code 17 caps slider 3, the microphone volume.
    QCOMPARE(slider(t.f(), 2)->maximum(), 40);
    // isEnabledTo leaves the form's own state out of the answer, so this checks that the spin
    // button itself was not left disabled after the limit was applied.
    QVERIFY(control<platform::SpinButton>(t.f(), "MaxMusicVolume")->isEnabledTo(&t.f()));
    t.deliver(PanelFixture::report(17, 0));  // below the spin button's minimum
    QCOMPARE(control<platform::SpinButton>(t.f(), "MaxMicVolume")->value(), 0);
    QCOMPARE(slider(t.f(), 3)->maximum(), 0);
    t.deliver(PanelFixture::report(10, 1));  // surround options are disabled: shown only
    QVERIFY(control<QRadioButton>(t.f(), "SurroundMode2")->isChecked());
    // Three one-byte replies and no four-byte frame: had setting a spin button from a report
    // triggered its usual command, that frame would appear in this list.
    QCOMPARE(t.port.writes, (QList<QByteArray>{kTaken, kTaken, kTaken}));
    QVERIFY(!t.f().link().CommandInFlight());
  }

  void endOfReportCompletesConnection() {
    PanelFixture t;  // offline, no connect command sent
    t.deliver(PanelFixture::report(34, 12));
    Form1& f = t.f();
    QCOMPARE(display(f, 35)->text(), QStringLiteral("+2dB"));
    QVERIFY(f.Connected());
    QVERIFY(!action(f, "MenuConnect")->isEnabled());
    QVERIFY(action(f, "MenuOffline")->isEnabled());
    QVERIFY(control<QCheckBox>(f, "LoadFile")->isChecked());
    QVERIFY(!control<platform::PortComboBox>(f, "ComSelect")->isEnabled());
    // The watchdog must stand at its full 500 ticks once connected, since it is what later ends a
    // silent link.
    QCOMPARE(f.link().state().LinkWatchdogTicks, int16_t(500));
    QCOMPARE(control<QLabel>(f, "StatusDisplay")->text(), ui::texts::kStatusConnected.in(true));
  }

  // After a reset or a recall the report's end enables the window, and does not
  // connect again.
  void endOfReportWhileConnectedEnablesWindow() {
    PanelFixture t;
    t.makeConnected();
    // Completing a connection rewrites the status text, so a marker text that survives proves the
    // completion did not run a second time.
    control<QLabel>(t.f(), "StatusDisplay")->setText(QStringLiteral("unchanged"));
    t.f().SetWindowEnabled(false);
    t.deliver(PanelFixture::report(34, 21));  // refused: still disabled
    QVERIFY(!t.f().WindowEnabled());
    t.deliver(PanelFixture::report(34, 10));
    QVERIFY(t.f().WindowEnabled());
    QCOMPARE(control<QLabel>(t.f(), "StatusDisplay")->text(), QStringLiteral("unchanged"));
  }

  // Only the first four bytes of a read are a frame; the rest is dropped unanswered.
  void oneFramePerRead() {
    PanelFixture t;
    t.port.clearLog();
    t.deliver(PanelFixture::report(1, 40) + PanelFixture::report(2, 10).left(2));
    QCOMPARE(t.port.writes, QList<QByteArray>{kTaken});
    QCOMPARE(display(t.f(), 2)->text(), QStringLiteral("40"));
    QVERIFY(t.port.incoming.isEmpty());
    // The extra ticks give the two dropped bytes time to cause a late second reply, should they
    // have been kept.
    t.ticks(10);
    QCOMPARE(t.port.writes.size(), 1);
  }

  void frameSplitOverTicks() {
    PanelFixture t;
    t.port.clearLog();
    const QByteArray frame = PanelFixture::report(15, 33);
    // The first half is seen for one tick only. The reader must wait until the byte count stops
    // growing; answering at once would refuse the two bytes as a short frame.
    t.port.receive(frame.left(2));
    t.ticks(1);
    t.port.receive(frame.mid(2));
    t.ticks(3);
    QCOMPARE(t.port.writes, QList<QByteArray>{kTaken});
    QCOMPARE(display(t.f(), 16)->text(), QStringLiteral("33"));
  }

  void burstLargerThanTheReceiveBuffer() {
    PanelFixture t;
    t.port.clearLog();
    QByteArray burst = PanelFixture::report(19, 7);
    // The filler is 0xAA, the first byte of a frame, so any of the 5000 bytes wrongly kept could
    // pass for the start of another frame.
    burst.append(QByteArray(5000, '\xAA'));
    t.deliver(burst);
    QCOMPARE(t.port.writes, QList<QByteArray>{kTaken});
    QCOMPARE(display(t.f(), 20)->text(), QStringLiteral("7"));
    QVERIFY(t.port.incoming.isEmpty());
  }

  // Random bytes in random pieces: the panel answers only with reply bytes and survives.
  void randomBytesAreSafe() {
    PanelFixture t;
    // The fixed seed makes each run send the same bytes, so a failure can be repeated.
    QRandomGenerator random(4711);
    for (int round = 0; round < 3000; ++round) {
      // The upper bound is exclusive: 0 to 8 bytes, which covers empty input, partial frames and
      // two frames' worth in one piece. The pauses of 0 to 4 ticks let some pieces run together.
      QByteArray bytes(random.bounded(0, 9), Qt::Uninitialized);
      for (char& c : bytes) c = static_cast<char>(random.bounded(256));
      // About one piece in four is given a valid first byte; otherwise few would get past that
      // test to the checks behind it.
      if (random.bounded(4) == 0 && !bytes.isEmpty()) bytes[0] = '\xAA';
      t.port.receive(bytes);
      t.ticks(random.bounded(0, 5));
    }
    // A silence longer than the 500-tick watchdog lets a connection that random frames may have
    // completed run out before the final checks.
    t.ticks(600);
    for (const QByteArray& w : t.port.writes) {
      // Only single bytes are replies; longer writes are frames of the panel's own and are not
      // judged here.
      if (w.size() == 1) QVERIFY(w == kTaken || w == kRefused);
    }
    QVERIFY(t.f().WindowEnabled());
  }
};

QTEST_MAIN(DecoderTest)
#include "test_decoder.moc"
