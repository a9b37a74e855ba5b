// Settings by name and their values as the panel shows them, printed and read back.
#include <QtTest>

#include "link/catalogue.h"
#include "link/setting_text.h"

using wire::Model;

namespace {

// The result refers to the entry the lookup finds, so the name must be one the lookup knows. The
// assertion checks this in debug builds.
const wire::Parameter& setting(const char* name) {
  const wire::Parameter* p = wire::bySettingName(QString::fromLatin1(name));
  Q_ASSERT(p);
  return *p;
}

}  // namespace

// The round trip covers every byte of each setting, while the two tables pin exact texts and
// refusals that a round trip alone would not notice.
class TestSettingText : public QObject {
  Q_OBJECT

 private slots:
  // Every byte the panel can send prints as a text that reads back as that byte, on
  // both models; and no other byte is accepted.
  void everySendableByteReadsBack() {
    // The model matters because input names differ: VCR is byte 2 on the five-channel model and is
    // refused on the stereo one.
    for (Model model : {Model::FiveChannel, Model::Stereo}) {
      for (const wire::Parameter& p : wire::catalogue()) {
        if (!wire::isSetting(p)) continue;
        // The loop goes past each setting's own range, so valueText must give some text even for a
        // byte that cannot be sent.
        for (int v = 0; v <= 255; ++v) {
          const QString text = wire::valueText(p, v, model);
          const std::optional<int> back = wire::parseValue(p, text, model);
          const std::optional<int> raw = wire::parseRawValue(p, QString::number(v));
          if (wire::sendable(p, v)) {
            // An empty optional never equals v, so a refusal fails here as well as a wrong byte.
            QVERIFY2(back == v, qPrintable(wire::settingName(p) + QLatin1Char(' ') + text));
            QCOMPARE(raw, std::optional<int>(v));
          } else {
            // Text may be shared with a sendable byte, so only reading back as v itself is wrong.
            // MusicSelect 13 prints "Auto", which parses as 5.
            QVERIFY2(!back || *back != v,
                     qPrintable(wire::settingName(p) + QLatin1Char(' ') + text));
            // A raw number has no such second reading: 13 must be refused outright, not turned
            // into 5.
            QCOMPARE(raw, std::nullopt);
          }
        }
      }
    }
  }

  // The model travels as an int, which needs no metatype declaration; texts() casts it back.
  void texts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("valueByte");
    QTest::addColumn<QString>("text");
    const int stereo = int(Model::Stereo);
    const int five = int(Model::FiveChannel);
    QTest::newRow("volume") << "MusicVolume" << stereo << 45 << "45";
    // Gains are stored 10 above their value: 20 - 10 gives +10dB, 4 - 10 gives -6dB, and zero has
    // no sign.
    QTest::newRow("eq top") << "MusicEQ100Hz" << stereo << 20 << "+10dB";
    QTest::newRow("eq cut") << "MicEQ8kHz" << stereo << 4 << "-6dB";
    QTest::newRow("eq flat") << "MusicEQ1kHz" << stereo << 10 << "0dB";
    // Balance is centred on 10, and the distance from it follows the side: 10 - 7 gives L-3, 17 -
    // 10 gives R-7.
    QTest::newRow("balance left") << "MusicBalance" << stereo << 7 << "L-3";
    QTest::newRow("balance right") << "MusicBalance" << stereo << 17 << "R-7";
    QTest::newRow("balance centre") << "MusicBalance" << stereo << 10 << "0";
    QTest::newRow("crossover") << "SubwoofLpf" << stereo << 100 << "100Hz";
    QTest::newRow("auto level off") << "AutoLevel" << stereo << 0 << "OFF";
    QTest::newRow("auto level 1") << "AutoLevel" << stereo << 1 << "1";
    QTest::newRow("input stereo") << "MusicSelect" << stereo << 3 << "DVD";
    QTest::newRow("input stereo 0") << "MusicSelect" << stereo << 0 << "DIG";
    QTest::newRow("input five-channel") << "MusicSelect" << five << 2 << "VCR";
    QTest::newRow("input auto") << "MusicSelect" << stereo << 5 << "Auto";
    // Bytes 13 and 9 are outside the accepted 0 .. 3 and 5, yet must still print as a known input.
    QTest::newRow("input report 13 is auto") << "MusicSelect" << stereo << 13 << "Auto";
    QTest::newRow("input report 9 is CD") << "MusicSelect" << stereo << 9 << "CD";
    // The key is centred on 5: 7 is two steps up, 0 is five down.
    QTest::newRow("centre key") << "MusicPitch" << stereo << 5 << "0";
    QTest::newRow("key up 2") << "MusicPitch" << stereo << 7 << "#2";
    QTest::newRow("key down 5") << "MusicPitch" << stereo << 0 << "b5";
    QTest::newRow("vocal") << "MusicVocal" << stereo << 3 << "L-R";
    QTest::newRow("feedback off") << "FeedbackMode" << stereo << 0 << "OFF";
    QTest::newRow("surround") << "SurroundMode" << five << 1 << "L-R";
    QTest::newRow("limit") << "MaxMicVolume" << stereo << 42 << "42";
  }
  void texts() {
    QFETCH(QString, name);
    QFETCH(int, model);
    QFETCH(int, valueByte);
    QFETCH(QString, text);
    const wire::Parameter* p = wire::bySettingName(name);
    // An unknown name fails its own row here, where setting() would stop the run at its assertion.
    QVERIFY(p);
    QCOMPARE(wire::valueText(*p, valueByte, Model(model)), text);
  }

  // Other spellings a person types, and what is refused.
  void parsing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // No byte is negative, so -1 cannot be mistaken for a value.
    QTest::addColumn<int>("valueByte");  // -1: refused
    QTest::newRow("gain without unit") << "MusicEQ100Hz"
                                       << "+3" << 13;
    // A gain without a sign counts as positive: 3 + 10 = 13.
    QTest::newRow("gain without sign") << "MusicEQ100Hz"
                                       << "3dB" << 13;
    QTest::newRow("gain bare") << "MusicEQ100Hz"
                               << "3" << 13;
    QTest::newRow("cut without unit") << "MusicEQ100Hz"
                                      << "-6" << 4;
    QTest::newRow("any case and blanks") << "MusicEQ100Hz"
                                         << " -6 DB " << 4;
    QTest::newRow("frequency without unit") << "SubwoofLpf"
                                            << "100" << 100;
    // Zero is accepted as a number too, although it prints as OFF.
    QTest::newRow("auto level 0") << "AutoLevel"
                                  << "0" << 0;
    QTest::newRow("auto level off") << "AutoLevel"
                                    << "off" << 0;
    QTest::newRow("input in lower case") << "MusicSelect"
                                         << "auto" << 5;
    // This would be byte 21, one past the top of 20.
    QTest::newRow("gain too high") << "MusicEQ100Hz"
                                   << "+11dB" << -1;
    // Fractions are refused, not rounded.
    QTest::newRow("gain as a fraction") << "MusicEQ100Hz"
                                        << "1.5" << -1;
    QTest::newRow("crossover too low") << "SubwoofLpf"
                                       << "39Hz" << -1;
    QTest::newRow("volume too high") << "MusicVolume"
                                     << "63" << -1;
    QTest::newRow("limit 0") << "MaxMusicVolume"
                             << "0" << -1;
    // A unit may be left out where the setting has one, but not added where it has none.
    QTest::newRow("unit of another format") << "MusicVolume"
                                            << "30dB" << -1;
    // Without a side, 3 could mean L-3 (byte 7) or R-3 (byte 13).
    QTest::newRow("balance without side") << "MusicBalance"
                                          << "3" << -1;
    QTest::newRow("empty") << "EchoLevel"
                           << "" << -1;
    QTest::newRow("words") << "EchoLevel"
                           << "loud" << -1;
    // The name is good only on the five-channel model, and parsing() reads each row as stereo.
    QTest::newRow("input of the other model") << "MusicSelect"
                                              << "VCR" << -1;
  }
  void parsing() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(int, valueByte);
    const wire::Parameter* p = wire::bySettingName(name);
    QVERIFY(p);
    const std::optional<int> v = wire::parseValue(*p, text, Model::Stereo);
    QCOMPARE(v.value_or(-1), valueByte);
  }

  void namesAndRanges() {
    // Pointers are compared, so both lookups must reach the same catalogue entry. Case is ignored
    // in names, but a blank is not, as "surround mode" below shows.
    QCOMPARE(wire::bySettingName(u"musiceq100hz"), wire::byNumber(26));
    QCOMPARE(wire::bySettingName(u"SurroundMode"), wire::byNumber(11));
    QCOMPARE(wire::bySettingName(u"system command"), nullptr);
    QCOMPARE(wire::bySettingName(u"effect-mode recall"), nullptr);
    QCOMPARE(wire::bySettingName(u"surround mode"), nullptr);
    QCOMPARE(wire::bySettingName(u""), nullptr);
    QVERIFY(!wire::availableOn(setting("CenterVolume"), Model::Stereo));
    QVERIFY(!wire::availableOn(setting("SurroundMode"), Model::Stereo));
    QVERIFY(wire::availableOn(setting("SurroundMode"), Model::FiveChannel));
    QVERIFY(wire::availableOn(setting("SubwoofVolume"), Model::Stereo));

    QCOMPARE(wire::acceptedValues(setting("MusicEQ100Hz"), Model::Stereo),
             QStringLiteral("-10dB .. +10dB"));
    QCOMPARE(wire::acceptedValues(setting("SubwoofLpf"), Model::Stereo),
             QStringLiteral("40Hz .. 160Hz"));
    QCOMPARE(wire::acceptedValues(setting("MusicSelect"), Model::Stereo),
             QStringLiteral("DIG, CD, BGM, DVD, Auto"));
    // Byte 4 is not accepted, so 5 stands apart from the run; the five bytes match the five names
    // above.
    QCOMPARE(wire::acceptedBytes(setting("MusicSelect")), QStringLiteral("0 .. 3, 5"));
    QCOMPARE(wire::acceptedBytes(setting("MaxMusicVolume")), QStringLiteral("1 .. 62"));
    QCOMPARE(wire::modelFromName(u"ZQ-4"), std::optional<Model>(Model::FiveChannel));
    QCOMPARE(wire::modelFromName(u"zq-5100"), std::optional<Model>(Model::Stereo));
    // The beginning of a model name is not enough.
    QCOMPARE(wire::modelFromName(u"zq-5"), std::nullopt);
  }
};

// No application object is made, so tests added here cannot rely on one.
QTEST_APPLESS_MAIN(TestSettingText)
#include "test_setting_text.moc"
