// The button groups, the surround options, Mute, SaveMode and the effect modes.
#include <QtTest>

#include "link/parameters.h"
#include "support/panel_fixture.h"

using platform::buttonFace;
using platform::kBlinkGreen;
using platform::kSelectionRed;

namespace {

// Which buttons of a group are red.
QList<int> redOf(std::span<platform::ColorButton* const> group) {
  // Indices come out in ascending order and an empty list means no button is red, so comparing
  // with a one-element list also proves that the rest of the group was cleared.
  QList<int> red;
  for (int i = 0; i < static_cast<int>(group.size()); ++i)
    if (group[i]->backColor() == kSelectionRed) red << i;
  return red;
}

}  // namespace

class SelectorGroups : public QObject {
  Q_OBJECT

  std::unique_ptr<PanelFixture> fx;

 private slots:
  // Runs before each test and each data row, so none inherits a selection, a store window or a
  // command in flight. The log is cleared after opening the port, which lets tests compare the
  // whole write list.
  void init() {
    fx = std::make_unique<PanelFixture>(false);
    fx->openPort();
    fx->port.clearLog();
  }
  void cleanup() { fx.reset(); }

  // The port is open here but no link has been made, so the empty write list shows that an open
  // port alone is not enough for a click to send.
  void offlineAClickOnlyShowsTheSelection() {
    Form1& f = fx->f();
    QTest::mouseClick(buttons(f, "MusicVocal")[2], Qt::LeftButton);
    QCOMPARE(redOf(buttons(f, "MusicVocal")), QList<int>{2});
    QTest::mouseClick(buttons(f, "FeedbackMode")[3], Qt::LeftButton);
    QCOMPARE(redOf(buttons(f, "FeedbackMode")), QList<int>{3});
    QVERIFY(fx->port.writes.isEmpty());
  }

  void connectedAClickSendsTheIndex_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("vocal R+R") << "MusicVocal" << 2 << wire::frameBytes(9, 2);
    // The value sent is not always the button index: in this group index 4 goes out as 5, while
    // index 3 goes out as 3.
    QTest::newRow("input Auto sends 5") << "MusicSelect" << 4 << wire::frameBytes(10, 5);
    QTest::newRow("input index 3") << "MusicSelect" << 3 << wire::frameBytes(10, 3);
    QTest::newRow("feedback OFF") << "FeedbackMode" << 0 << wire::frameBytes(15, 0);
    QTest::newRow("key #2") << "MusicPitch" << 7 << wire::frameBytes(8, 7);
    QTest::newRow("key centre") << "MusicPitch" << 5 << wire::frameBytes(8, 5);
  }
  void connectedAClickSendsTheIndex() {
    QFETCH(QString, group);
    QFETCH(int, index);
    QFETCH(QByteArray, frame);
    fx->makeConnected();
    // Buttons are found by object name, for example "MusicSelect(4)". The null check must precede
    // the click, which needs a real widget.
    auto* button =
        fx->f().findChild<platform::ColorButton*>(QStringLiteral("%1(%2)").arg(group).arg(index));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(fx->port.writes, QList<QByteArray>{frame});
  }

  // Index 5 is never red. Its selection shows only in the picture key, which goes from 1 to 2, so
  // an empty red list here still means that a key is selected.
  void theCentreKeyShowsItsPictureAndNoColour() {
    Form1& f = fx->f();
    f.MusicPitchClick(7);
    QCOMPARE(redOf(buttons(f, "MusicPitch")), QList<int>{7});
    QCOMPARE(buttons(f, "MusicPitch")[5]->pictureKey(), 1);
    QCOMPARE(f.SelectedPitch(), 7);
    f.MusicPitchClick(5);
    QVERIFY(redOf(buttons(f, "MusicPitch")).isEmpty());
    QCOMPARE(buttons(f, "MusicPitch")[5]->pictureKey(), 2);
    QCOMPARE(f.SelectedPitch(), 5);
  }

  void muteIsIgnoredWhileACommandIsInFlight() {
    fx->makeConnected();
    Form1& f = fx->f();
    // Nothing acknowledges this command, so it is still in flight when Mute is clicked. Clearing
    // the log afterwards leaves only what the click itself would write.
    f.link().SendCommand(26, 11);
    fx->port.clearLog();
    f.MuteClick();
    QCOMPARE(button(f, "Mute")->backColor(), buttonFace());
    QVERIFY(fx->port.writes.isEmpty());
  }

  void muteTogglesOnEachAnsweredClick() {
    fx->makeConnected();
    Form1& f = fx->f();
    QTest::mouseClick(button(f, "Mute"), Qt::LeftButton);
    QCOMPARE(button(f, "Mute")->backColor(), kSelectionRed);
    // The byte takes effect only when the tick reads it. Without both steps the first mute would
    // still be in flight and the second click would be ignored.
    fx->port.receive(QByteArray(1, '\xAA'));  // the acknowledgement
    f.Tick();
    QCOMPARE(f.link().state().TxParam, uint8_t(0));
    QTest::mouseClick(button(f, "Mute"), Qt::LeftButton);
    QCOMPARE(button(f, "Mute")->backColor(), buttonFace());
    QCOMPARE(fx->port.writes,
             (QList<QByteArray>{wire::frameBytes(1, 10), wire::frameBytes(1, 10)}));
  }

  void aClickInTheStoreWindowStores() {
    fx->makeConnected();
    Form1& f = fx->f();
    f.SaveModeClick();
    // The store window lasts 500 ticks, so 380 remain here. Inside it a click sends parameter 37
    // (store); outside it the same click sends 36 (recall).
    fx->ticks(120);
    QVERIFY(f.saveBlinkTicks() > 0);
    f.RunModeClick(2);
    QCOMPARE(fx->port.writes.last(), wire::frameBytes(37, 2));
    QCOMPARE(f.saveBlinkTicks(), int16_t(0));
    QCOMPARE(button(f, "SaveMode")->backColor(), buttonFace());
    QCOMPARE(redOf(buttons(f, "RunMode")), QList<int>{2});
    // A store expects no report, so the window stays enabled, unlike after a recall.
    QVERIFY(f.WindowEnabled());
  }

  // By keyboard the effect-mode buttons are too far from Save for the store window:
  // the keys 1 to 5 store at once, wherever the focus is, and never recall.
  void theKeysOneToFiveStoreInTheStoreWindowOnly() {
    fx->makeConnected();
    Form1& f = fx->f();
    f.show();
    // Key events depend on focus, which needs an active window. The focus sits on a slider to show
    // that the keys work away from the effect-mode buttons.
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QWidget* focus = slider(f, wire::param::MusicEQ100Hz);
    focus->setFocus();
    QTest::keyClick(focus, Qt::Key_3);  // no store window: nothing, and no recall
    QVERIFY(fx->port.writes.isEmpty());

    QTest::keyClick(button(f, "SaveMode"), Qt::Key_Space);
    fx->ticks(300);
    QTest::keyClick(focus, Qt::Key_3);
    QCOMPARE(fx->port.writes, QList<QByteArray>{wire::frameBytes(37, 2)});
    QCOMPARE(f.saveBlinkTicks(), int16_t(0));
    QCOMPARE(redOf(buttons(f, "RunMode")), QList<int>{2});
    QVERIFY(f.WindowEnabled());
    // Frees the link, so the silence checked below cannot be put down to a command still in
    // flight.
    f.link().ClearCommand();  // acknowledged

    fx->port.clearLog();
    QTest::keyClick(focus, Qt::Key_5);  // the window closed with the store
    f.SaveModeClick();
    fx->ticks(500);  // and ran out
    QTest::keyClick(focus, Qt::Key_1);
    QVERIFY(fx->port.writes.isEmpty());
    QVERIFY(f.WindowEnabled());
  }

  void aClickOutsideTheStoreWindowRecallsAndWaitsForTheReport() {
    fx->makeConnected();
    Form1& f = fx->f();
    f.RunModeClick(2);
    QCOMPARE(fx->port.writes, QList<QByteArray>{wire::frameBytes(36, 2)});
    QVERIFY(!f.WindowEnabled());
    QVERIFY(f.Connected());  // the panel's own state survives the disabled window
  }

  void theStoreButtonBlinksOfflineAndEffectModesStayDark() {
    Form1& f = fx->f();
    f.SaveModeClick();
    QCOMPARE(button(f, "SaveMode")->backColor(), kSelectionRed);
    // Red 500..451, green 450..401, red from 400, ... green 50..1, button face at 0.
    QList<std::pair<int, QColor>> expected{
        {49, kSelectionRed},  {50, kBlinkGreen},  {99, kBlinkGreen},  {100, kSelectionRed},
        {449, kSelectionRed}, {450, kBlinkGreen}, {499, kBlinkGreen}, {500, buttonFace()}};
    int done = 0;
    for (const auto& [at, colour] : expected) {
      // The table holds absolute ticks and the fixture advances by a number of ticks, so only the
      // difference is run: 49, then 1, then 49 and so on, landing on both sides of each colour
      // change.
      fx->ticks(at - done);
      done = at;
      QCOMPARE(button(f, "SaveMode")->backColor(), colour);
      // An offline click inside the window must neither select a mode nor end the blinking; the
      // next row's colour would reveal the latter.
      f.RunModeClick(1);
    }
    QVERIFY(redOf(buttons(f, "RunMode")).isEmpty());
    QVERIFY(fx->port.writes.isEmpty());
  }

  // The desktop's colours change while the panel runs: the selection stays readable.
  void aNewDesktopPaletteKeepsTheSelection() {
    Form1& f = fx->f();
    f.MusicVocalClick(2);
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    QApplication::setPalette(dark);
    const int selected = Form1::SelectedIndex(buttons(f, "MusicVocal"));
    const QColor face = buttons(f, "MusicVocal")[0]->backColor();
    // The palette belongs to the whole application and a failing QCOMPARE returns at once. Results
    // are therefore read first, the palette restored, and only then compared, so a failure cannot
    // leave later tests with dark colours.
    QApplication::setPalette(original);
    QCOMPARE(selected, 2);
    QCOMPARE(face, QColor(53, 53, 53));
  }

  void theStereoModelNeverSendsTheSurroundMode() {
    fx->makeConnected();
    Form1& f = fx->f();
    // setChecked also works on a disabled button, so the selection really changes here. The next
    // test enables both options first, and there the same change sends a frame.
    control<QRadioButton>(f, "SurroundMode2")->setChecked(true);
    control<QRadioButton>(f, "SurroundMode1")->setChecked(true);
    QVERIFY(fx->port.writes.isEmpty());
    QVERIFY(control<QRadioButton>(f, "SurroundMode1")->isChecked());
  }

  void anEnabledSurroundOptionSendsWhenSelected() {
    fx->makeConnected();
    Form1& f = fx->f();
    control<QRadioButton>(f, "SurroundMode1")->setEnabled(true);
    control<QRadioButton>(f, "SurroundMode2")->setEnabled(true);
    control<QRadioButton>(f, "SurroundMode2")->setChecked(true);
    // The second option sends 1, so the value counts from zero. The list holds a single frame: the
    // option being deselected must not send one of its own.
    QCOMPARE(fx->port.writes, QList<QByteArray>{wire::frameBytes(11, 1)});
  }
};

// These tests create widgets, so they need the full QApplication that this macro sets up; the
// guiless variant would not do.
QTEST_MAIN(SelectorGroups)
#include "test_selector_groups.moc"
