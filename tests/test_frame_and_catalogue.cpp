// The command frame and the catalogue's formats.
#include <QtTest>

#include "link/catalogue.h"
#include "link/frame.h"

// Checks how a parameter number and value byte become a four-byte frame, and how the catalogue
// turns value bytes into display text and panel readings. The first two tests walk whole ranges or
// the whole table, while the other three take rows from a _data function of the same name.
// Parameters are given by number, counted from one, and looked up through byNumber before the
// conversion under test runs.
class FrameAndCatalogue : public QObject {
  Q_OBJECT

 private slots:
  // The second byte carries the parameter number less one, so parameter 38 travels as 37. The low
  // eight bits of the four bytes' sum must be 0xFF for each number and value.
  void everyFrameSumsToFF() {
    for (int parameter = 1; parameter <= 38; ++parameter) {
      for (int value = 0; value <= 255; ++value) {
        const auto f = wire::makeFrame(parameter, value);
        QCOMPARE((f[0] + f[1] + f[2] + f[3]) & 0xFF, 0xFF);
        QCOMPARE(int(f[1]), parameter - 1);
        QVERIFY(wire::isWellFormed(wire::frameBytes(parameter, value)));
      }
    }
  }

  void catalogueLookUps() {
    // Numbers run from 1 to 38 and wire codes from 0 to 37, so these three are the first values
    // outside either range.
    QCOMPARE(wire::byNumber(0), nullptr);
    QCOMPARE(wire::byNumber(39), nullptr);
    QCOMPARE(wire::byWireCode(38), nullptr);
    QCOMPARE(QString(wire::byWireCode(25)->name), QString("MusicEQ100Hz"));
    QCOMPARE(int(wire::byNumber(38)->wireCode()), 37);
    int presets = 0;
    for (const wire::Parameter& p : wire::catalogue()) {
      presets += p.preset;
      // Commands are exempt from the 250 ceiling.
      if (p.kind != wire::Kind::Command) QVERIFY(p.maxByte <= 250);
    }
    QCOMPARE(presets, 26);
  }

  void displayFormats_data() {
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("valueByte");
    QTest::addColumn<QString>("text");
    // Equaliser text is the byte less 10: 4 reads -6dB.
    QTest::newRow("eq top") << 26 << 20 << "+10dB";
    QTest::newRow("eq middle") << 26 << 10 << "0dB";
    QTest::newRow("eq bottom") << 26 << 0 << "-10dB";
    QTest::newRow("eq -6") << 35 << 4 << "-6dB";
    QTest::newRow("eq +1") << 31 << 11 << "+1dB";
    // The balance reads with its marks: byte 0 is the "L" end.
    QTest::newRow("balance L end") << 12 << 0 << "L-10";
    QTest::newRow("balance centre") << 12 << 10 << "0";
    QTest::newRow("balance R end") << 12 << 20 << "R-10";
    QTest::newRow("balance 4") << 12 << 4 << "L-6";
    QTest::newRow("balance 17") << 12 << 17 << "R-7";
    QTest::newRow("lpf top") << 13 << 160 << "160Hz";
    QTest::newRow("lpf bottom") << 13 << 40 << "40Hz";
    QTest::newRow("auto level off") << 7 << 0 << "OFF";
    QTest::newRow("auto level 1") << 7 << 1 << "1";
    QTest::newRow("auto level 6") << 7 << 6 << "6";
    QTest::newRow("count 0") << 17 << 0 << "0";
    QTest::newRow("count 250") << 23 << 250 << "250";
    QTest::newRow("limit") << 18 << 42 << "42";
  }
  void displayFormats() {
    QFETCH(int, parameter);
    QFETCH(int, valueByte);
    QFETCH(QString, text);
    QCOMPARE(wire::displayText(*wire::byNumber(parameter), valueByte), text);
  }

  void readingsAndValueBytes_data() {
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("reading");
    QTest::addColumn<int>("valueByte");
    // Some readings run against the value byte: the equaliser's is 20 less the byte, the filter's
    // 200 less it (40 gives 160). The balance reading equals its byte.
    QTest::newRow("eq top end") << 26 << 0 << 20;
    QTest::newRow("eq bottom end") << 26 << 20 << 0;
    QTest::newRow("balance top end") << 12 << 0 << 0;
    QTest::newRow("balance bottom end") << 12 << 20 << 20;
    QTest::newRow("lpf top end") << 13 << 40 << 160;
    QTest::newRow("lpf bottom end") << 13 << 160 << 40;
    QTest::newRow("auto level bottom") << 7 << 6 << 0;
    QTest::newRow("delay top") << 23 << 0 << 250;
  }
  void readingsAndValueBytes() {
    QFETCH(int, parameter);
    QFETCH(int, reading);
    QFETCH(int, valueByte);
    const wire::Parameter& p = *wire::byNumber(parameter);
    // Both directions are checked, so each row must survive the round trip.
    QCOMPARE(wire::valueFromReading(p, p.designMin, p.designMax, reading), valueByte);
    QCOMPARE(wire::readingFromValue(p, p.designMin, p.designMax, valueByte), reading);
  }

  void shownNumbers_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("hz") << "100Hz" << 100;
    QTest::newRow("plain") << "42" << 42;
    QTest::newRow("blanks") << "  7 " << 7;
    QTest::newRow("off") << "OFF" << 0;
    QTest::newRow("empty") << "" << 0;
  }
  void shownNumbers() {
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(wire::shownNumber(text), number);
  }
};

QTEST_MAIN(FrameAndCatalogue)
#include "test_frame_and_catalogue.moc"
