// The offline state: the defaults at start-up and after a reset from any state.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "support/panel_fixture.h"
#include "support/program.h"
#include "ui/menu_keys.h"
#include "ui/pictures.h"

using platform::buttonFace;
using platform::kBlinkGreen;
using platform::kSelectionRed;

class OfflineStatus : public QObject {
  Q_OBJECT

  static void checkDefaults(Form1& f) {
    const QList<std::pair<int, QString>> displays{
        {26, "0dB"}, {30, "0dB"}, {31, "0dB"}, {35, "0dB"}, {12, "0"},   {13, "100Hz"},
        {14, "62"},  {18, "42"},  {3, "30"},   {2, "30"},   {6, "10"},   {4, "10"},
        {5, "10"},   {16, "20"},  {17, "0"},   {23, "180"}, {24, "180"}, {22, "20"},
        {25, "20"},  {21, "20"},  {20, "20"},  {19, "20"},  {7, "OFF"}};
    for (const auto& [parameter, text] : displays) QCOMPARE(display(f, parameter)->text(), text);
    const QList<std::pair<int, int>> readings{{26, 10}, {12, 10}, {13, 100}, {3, 12},
                                              {2, 32},  {6, 10},  {16, 20},  {17, 20},
                                              {23, 70}, {19, 20}, {7, 6}};
    for (const auto& [parameter, reading] : readings)
      QCOMPARE(slider(f, parameter)->value(), reading);
    QCOMPARE(slider(f, 2)->maximum(), 62);
    QCOMPARE(slider(f, 3)->maximum(), 42);
    QCOMPARE(Form1::SelectedIndex(buttons(f, "MusicSelect")), 4);
    QCOMPARE(Form1::SelectedIndex(buttons(f, "MusicVocal")), 0);
    QCOMPARE(Form1::SelectedIndex(buttons(f, "FeedbackMode")), 0);
    QCOMPARE(f.SelectedPitch(), 5);
    QCOMPARE(Form1::SelectedIndex(buttons(f, "RunMode")), 5);  // no effect mode marked
    QVERIFY(control<QRadioButton>(f, "SurroundMode1")->isChecked());
    QVERIFY(!f.Connected());
    QCOMPARE(button(f, "Mute")->backColor(), buttonFace());
    QVERIFY(action(f, "MenuConnect")->isEnabled());
    QVERIFY(!action(f, "MenuOffline")->isEnabled());
    QVERIFY(control<platform::PortComboBox>(f, "ComSelect")->isEnabledTo(&f));
    QVERIFY(!control<QCheckBox>(f, "LoadFile")->isChecked());
    QVERIFY(f.WindowEnabled());
    QCOMPARE(f.link().state().TxParam, uint8_t(0));
    QCOMPARE(f.link().state().TxWaitTicks, int16_t(0));
    QCOMPARE(f.link().state().TxRetries, uint8_t(0));
    QCOMPARE(f.link().state().LinkWatchdogTicks, int16_t(0));
    QCOMPARE(f.link().state().DownloadStep, uint8_t(0));
  }

 private slots:
  void startUpShowsTheStereoModelAtItsDefaults() {
    PanelFixture fx(false);
    Form1& f = fx.f();
    QCOMPARE(f.windowTitle(), QString("ZQ-5100 V2.0"));
    QCOMPARE(control<QLabel>(f, "StatusDisplay")->text(), QString("当前状态：脱机"));
    for (QWidget* w : QList<QWidget*>{slider(f, 4), slider(f, 5), display(f, 4), display(f, 5),
                                      control<QRadioButton>(f, "SurroundMode1"),
                                      control<QRadioButton>(f, "SurroundMode2")})
      QVERIFY2(!w->isEnabledTo(&f), qPrintable(w->objectName()));
    QStringList captions;
    for (auto* b : buttons(f, "MusicSelect")) captions << b->text();
    QCOMPARE(captions, (QStringList{"DIG", "CD", "BGM", "DVD", "Auto"}));
    checkDefaults(f);
    QVERIFY(fx.port.writes.isEmpty());
  }

  // The panel is for one of two models: the offline reset shows that model (title,
  // the nine centre and surround controls, the music inputs' names), also after a
  // reset from the connected state, connect asks for it by its number, and messages
  // carry its title.
  void theModelDecidesWhatTheResetShowsAndWhatConnectAsks_data() {
    QTest::addColumn<wire::Model>("model");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("surround");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QByteArray>("connect");
    QTest::newRow("ZQ-5100") << wire::Model::Stereo << "ZQ-5100 V2.0" << false
                             << QStringList{"DIG", "CD", "BGM", "DVD", "Auto"}
                             << QByteArray::fromHex("AA000253");
    QTest::newRow("ZQ-4") << wire::Model::FiveChannel << "ZQ-4 V2.0" << true
                          << QStringList{"CD", "BGM", "VCR", "DVD", "Auto"}
                          << QByteArray::fromHex("AA000154");
  }
  void theModelDecidesWhatTheResetShowsAndWhatConnectAsks() {
    QFETCH(wire::Model, model);
    QFETCH(QString, title);
    QFETCH(bool, surround);
    QFETCH(QStringList, inputs);
    QFETCH(QByteArray, connect);
    PanelFixture fx(true, model);
    Form1& f = fx.f();
    QList<QWidget*> surroundControls{control<QLabel>(f, "Label507"),
                                     control<QRadioButton>(f, "SurroundMode1"),
                                     control<QRadioButton>(f, "SurroundMode2"),
                                     control<QLabel>(f, "Label702"),
                                     slider(f, 4),
                                     display(f, 4),
                                     control<QLabel>(f, "Label703"),
                                     slider(f, 5),
                                     display(f, 5)};
    const auto checkModel = [&] {
      QCOMPARE(f.windowTitle(), title);
      // The logo shows the model's name, the title's first word.
      QCOMPARE(control<QLabel>(f, "Image1")->pixmap().toImage(),
               ui::logoPicture(title.section(QLatin1Char(' '), 0, 0)).toImage());
      for (QWidget* w : surroundControls) {
        QVERIFY(w);
        QVERIFY2(w->isEnabledTo(&f) == surround, qPrintable(w->objectName()));
      }
      QStringList captions;
      for (auto* b : buttons(f, "MusicSelect")) captions << b->text();
      QCOMPARE(captions, inputs);
    };
    checkModel();
    checkDefaults(f);
    fx.port.clearLog();  // the port scan's opens
    f.MenuConnectClick();
    QCOMPARE(fx.port.writes, QList<QByteArray>{connect});

    // Connected, the surround options speak for the five-channel model only.
    fx.port.receive(QByteArray(1, '\xAA'));
    fx.ticks(1);
    fx.deliver(PanelFixture::report(34, 10));
    QVERIFY(f.Connected());
    fx.port.clearLog();
    control<QRadioButton>(f, "SurroundMode2")->setChecked(true);
    QCOMPARE(fx.port.writes,
             surround ? QList<QByteArray>{PanelFixture::frame(11, 1)} : QList<QByteArray>{});
    f.MenuOfflineClick();
    checkModel();
    checkDefaults(f);
    // A message carries the model's title too.
    fx.port.close();
    fx.port.present.clear();  // and it cannot be opened again
    f.MenuConnectClick();
    QCOMPARE(fx.dialogs.messages.size(), 1);
    QCOMPARE(fx.dialogs.messages.last().caption, title);
  }

  // The program is told its model on the command line; a model it does not know stops
  // it with a usage error before any window or port, with a desktop or without.
  void theModelIsChosenOnTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("desktop");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");  // on stdout (exit 0) or stderr
    const QString unknown = "zq-panel: no model \"zq-9\" (zq-5100 or zq-4)\n";
    QTest::newRow("help") << QStringList{"--help"} << true << 0 << "--model <model>";
    QTest::newRow("unknown model") << QStringList{"--model", "zq-9"} << true << 2 << unknown;
    QTest::newRow("unknown model, no desktop")
        << QStringList{"--model", "zq-9"} << false << 2 << unknown;
  }
  void theModelIsChosenOnTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, desktop);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!desktop)
      for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    const test::Result panel =
        test::run(QStringLiteral(ZQ_PANEL_PATH), arguments, environment, 10000);
    QVERIFY2(panel.status >= 0, qPrintable(panel.err));  // it ended, and did not crash
    QCOMPARE(panel.status, exitCode);
    const QString& shown = exitCode == 0 ? panel.out : panel.err;
    QVERIFY2(shown.contains(output), qPrintable(shown));
  }

  // Every way back to the offline state from a connected panel whose volume limits
  // were lowered writes only what the path itself asks for (going offline: the one
  // go-offline frame), never the limits' defaults, and everything that the user and
  // the processor may have changed comes back.
  void theOfflineResetTellsTheProcessorNothing_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<QByteArray>>("writes");
    QList<QByteArray> tenTransmissions;
    for (int i = 0; i < 10; ++i) tenTransmissions << wire::frameBytes(26, 11);
    QTest::newRow("go offline") << "offline" << QList<QByteArray>{QByteArray::fromHex("AA000055")};
    QTest::newRow("watchdog runs out") << "watchdog" << QList<QByteArray>{};
    QTest::newRow("transmissions used up") << "failure" << tenTransmissions;
    QTest::newRow("invalid preset") << "preset" << QList<QByteArray>{};
  }
  void theOfflineResetTellsTheProcessorNothing() {
    QFETCH(QString, path);
    QFETCH(QList<QByteArray>, writes);
    PanelFixture fx;
    fx.makeConnected();
    Form1& f = fx.f();
    control<platform::SpinButton>(f, "MaxMusicVolume")->setValue(40);
    control<platform::SpinButton>(f, "MaxMicVolume")->setValue(30);
    f.ShowSliderValue(12, 0);
    f.ShowSliderValue(13, 40);
    f.ShowSliderValue(7, 3);
    f.MusicVocalClick(3);
    f.MusicPitchClick(9);
    button(f, "Mute")->setBackColor(kSelectionRed);
    fx.port.receive(QByteArray(1, '\xAA'));
    fx.ticks(1);
    QVERIFY(!f.link().CommandInFlight());
    QCOMPARE(display(f, 14)->text(), QStringLiteral("40"));
    fx.port.clearLog();

    QTemporaryDir dir;
    if (path == QLatin1String("offline")) {
      f.SetWindowEnabled(false);
      f.link().StartDownload();  // a download under way ends too
      f.MenuOfflineClick();
    } else if (path == QLatin1String("watchdog")) {
      fx.ticks(500);
    } else if (path == QLatin1String("failure")) {
      // The processor refuses every frame: the watchdog stays alive, the command is
      // never acknowledged.
      fx.port.onWrite = [&](const QByteArray&) { fx.port.receive(QByteArray(1, '\x55')); };
      f.ShowSliderValue(26, 11);
      f.SliderScroll(26);
      fx.ticks(500);
    } else {
      QFile file(dir.filePath(QStringLiteral("bad.dat")));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("not a preset\r\n");
      file.close();
      fx.dialogs.openAnswers << file.fileName();
      f.MenuOpenFileClick();
    }
    QCOMPARE(fx.dialogs.messages.size(), path == QLatin1String("offline") ? 0 : 1);
    QCOMPARE(fx.port.writes, writes);
    checkDefaults(f);
    fx.port.onWrite = nullptr;
    fx.ticks(300);
    QCOMPARE(fx.port.writes, writes);  // nothing awaited, nothing sent later
  }

  void aResetLeavesTheStoreBlinkAndTheLanguageAlone() {
    PanelFixture fx(false);
    Form1& f = fx.f();
    f.ChineseEnglishSwitch();
    f.SaveModeClick();
    fx.ticks(60);
    f.OffLineStatus();
    QCOMPARE(f.saveBlinkTicks(), int16_t(440));
    QCOMPARE(button(f, "SaveMode")->backColor(), kBlinkGreen);
    QCOMPARE(control<QLabel>(f, "StatusDisplay")->text(), QString("Status：offline"));
    QCOMPARE(ui::captionOf(action(f, "MenuOpenFile")), QString("OpenFile"));
  }
};

QTEST_MAIN(OfflineStatus)
#include "test_offline_status.moc"
