// The preset file format on its own: writing a line, the two readings of text, the
// line splitting, and the verdict on a table of files.
#include <QFile>
#include <QIODevice>
#include <QtTest>
#include <functional>

#include "link/catalogue.h"
#include "presets/preset_file.h"
#include "presets/preset_format.h"
#include "support/preset_cases.h"

using presets::kRecordCount;

namespace {

// A device that produces its bytes as they are read and counts what was taken, to
// show how far the reader goes into a huge file.
class GeneratedDevice : public QIODevice {
 public:
  // The device opens itself here, so a test can hand it to a reader straight after construction.
  // byteAt maps an offset from the start of the stream to the byte found there, so a file of
  // hundreds of megabytes takes no memory.
  GeneratedDevice(qint64 size, std::function<char(qint64)> byteAt)
      : size_(size), byteAt_(std::move(byteAt)) {
    open(QIODevice::ReadOnly);
  }
  // A sequential device cannot be sought, so bytes are taken strictly in order and the running
  // count in served is also the offset of the next byte.
  bool isSequential() const override { return true; }
  // Counts bytes handed to QIODevice, which may buffer ahead of its caller, so this can be
  // somewhat more than the reader itself consumed.
  qint64 served = 0;

 protected:
  // Caps the request at what is left of size_, fills the buffer from offset served onwards and
  // only then advances the count. Once size_ bytes have been served, it returns 0.
  qint64 readData(char* data, qint64 max) override {
    const qint64 n = std::min(max, size_ - served);
    for (qint64 i = 0; i < n; ++i) data[i] = byteAt_(served + i);
    served += n;
    return n;
  }
  // QIODevice declares this pure virtual, so it has to exist; -1 reports that nothing can be
  // written.
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  qint64 size_;
  std::function<char(qint64)> byteAt_;
};

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table first,
// and the slot of the same name without the suffix then runs once per row, fetching the columns by
// name. A failed QCOMPARE or QVERIFY returns from the function it stands in, so later lines may
// rely on the checks before them.
class PresetFormat : public QObject {
  Q_OBJECT

 private slots:
  // Every preset parameter of the catalogue has exactly one record, and the ranges
  // are the catalogue's.
  void recordsAgreeWithTheCatalogue() {
    // A set drops duplicates, so its final size equals kRecordCount only if no two records name
    // the same parameter.
    QSet<int> parameters;
    for (int i = 0; i < kRecordCount; ++i) {
      const presets::Record& r = presets::records()[i];
      // Record numbers count from 1 while the table is indexed from 0, hence the record - 1 used
      // as an index throughout these tests.
      QCOMPARE(int(r.number), i + 1);
      const wire::Parameter* p = wire::byNumber(r.parameter);
      // The pointer is tested first because a parameter number that is not in the catalogue has to
      // fail the test, not crash it.
      QVERIFY(p && p->preset);
      parameters.insert(r.parameter);
    }
    QCOMPARE(parameters.size(), kRecordCount);
  }

  // The record table: each record's line, comment and parameter, and its valid values
  // at both bounds and one past each. A value below the crossover's 40 Hz is taken as
  // 40 (only its upper bound makes a file invalid).
  void everyRecordAtItsBoundsAndOnePast_data() {
    // The column types must match the values streamed in below and the types named in QFETCH,
    // otherwise Qt Test stops the run.
    QTest::addColumn<int>("record");
    QTest::addColumn<QByteArray>("comment");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    const struct {
      int record;
      const char* comment;
      int parameter;
      int lowest;
      int highest;
    } table[] = {
        {1, "//Echo Delay L", 23, 0, 250},    {2, "//Echo Delay R", 24, 0, 250},
        {3, "//Echo Repat", 22, 0, 40},       {4, "//Echo Level", 20, 0, 40},
        {5, "//Reverb Delay", 25, 0, 40},     {6, "//Reverb Level", 21, 0, 40},
        {7, "//Effect Level", 19, 0, 40},     {8, "//Mic Noise Gate", 16, 0, 40},
        {9, "//Feedback Mode", 15, 0, 3},     {10, "//Music Pitch", 8, 0, 10},
        {11, "//Music Vocal", 9, 0, 3},       {12, "//Music Balance", 12, 0, 20},
        {13, "//Surround Mode", 11, 0, 1},    {14, "//Auto Level", 7, 0, 6},
        {15, "//Subwoof Lpf", 13, 40, 160},   {16, "//Music EQ 100Hz", 26, 0, 20},
        {17, "//Music EQ 330Hz", 27, 0, 20},  {18, "//Music EQ 1kHz", 28, 0, 20},
        {19, "//Music EQ 3.3kHz", 29, 0, 20}, {20, "//Music EQ 10kHz", 30, 0, 20},
        {21, "//Mic EQ 100Hz", 31, 0, 20},    {22, "//Mic EQ 300Hz", 32, 0, 20},
        {23, "//Mic EQ 900Hz", 33, 0, 20},    {24, "//Mic EQ 2.7KHz", 34, 0, 20},
        {25, "//Mic EQ 8KHz", 35, 0, 20},     {26, "//Sing Subwoof Volume", 17, 0, 20},
    };
    // addRow formats the row name printf-style, so record 3 appears in the results as "record 03".
    for (const auto& r : table)
      QTest::addRow("record %02d", r.record)
          << r.record << QByteArray(r.comment) << r.parameter << r.lowest << r.highest;
  }
  void everyRecordAtItsBoundsAndOnePast() {
    QFETCH(int, record);
    QFETCH(QByteArray, comment);
    QFETCH(int, parameter);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    const presets::Record& r = presets::records()[record - 1];
    QCOMPARE(int(r.number), record);
    QCOMPARE(QByteArray(r.comment), comment);
    QCOMPARE(int(r.parameter), parameter);

    // The verdict on the defaults file with this record's value field replaced.
    auto judge = [&](int value) {
      // The field has to stay three characters wide because the reader takes it by position. For
      // instance -1 becomes "-01", 39 becomes "039" and 251 stays "251".
      const QByteArray field = value < 0 ? "-" + QByteArray::number(-value).rightJustified(2, '0')
                                         : QByteArray::number(value).rightJustified(3, '0');
      const QByteArray line =
          QByteArray::number(record).rightJustified(2, '0') + ':' + field + comment;
      // Only the line under test differs from the defaults, so a refusal can be put down to that
      // one value.
      return presets::checkPreset(presets::readPresetLines(withLine(record, line)));
    };
    for (int bound : {lowest, highest}) {
      const presets::PresetCheck at = judge(bound);
      QVERIFY2(at.valid(), qPrintable(QStringLiteral("value %1").arg(bound)));
      QCOMPARE(at.values[record - 1], bound);
    }
    // accepted counts the records before the first bad one. With 251 in record 1 it is 0, and with
    // 21 in record 20 it is 19.
    const presets::PresetCheck above = judge(highest + 1);
    QVERIFY2(!above.valid(), qPrintable(QStringLiteral("value %1").arg(highest + 1)));
    QCOMPARE(above.accepted, record - 1);
    const presets::PresetCheck below = judge(lowest - 1);
    // Record 15 is the only one whose lowest value is not 0: one below its bound is 39, which is
    // raised to 40 and keeps the file valid. For the others one below is -1, which is refused.
    if (record == 15) {
      QVERIFY(below.valid());
      QCOMPARE(below.values[record - 1], lowest);
    } else {
      QVERIFY2(!below.valid(), qPrintable(QStringLiteral("value %1").arg(lowest - 1)));
      QCOMPARE(below.accepted, record - 1);
    }
  }

  void writesALine_data() {
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("line");
    // The rows cover values of one, two and three digits, all padded with zeros to three, and the
    // expected line includes its closing CR LF.
    QTest::newRow("5 after 03:00") << 3 << 5 << QByteArray("03:005//Echo Repat\r\n");
    QTest::newRow("25 after 03:0") << 3 << 25 << QByteArray("03:025//Echo Repat\r\n");
    QTest::newRow("250 after 01:") << 1 << 250 << QByteArray("01:250//Echo Delay L\r\n");
    QTest::newRow("surround 0") << 13 << 0 << QByteArray("13:000//Surround Mode\r\n");
    QTest::newRow("surround 1") << 13 << 1 << QByteArray("13:001//Surround Mode\r\n");
    QTest::newRow("crossover 160") << 15 << 160 << QByteArray("15:160//Subwoof Lpf\r\n");
  }
  void writesALine() {
    QFETCH(int, record);
    QFETCH(int, value);
    QFETCH(QByteArray, line);
    QCOMPARE(presets::recordLine(presets::records()[record - 1], value), line);
  }

  void writesTheDefaultsFile() {
    // Compares the whole text byte for byte, so a change in order, padding, comments or line ends
    // shows up here.
    QCOMPARE(presets::presetText(kDefaults), fixture("defaults.dat"));
  }

  void numberATextBeginsWith_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qlonglong>("rounded");
    QTest::addColumn<bool>("whole");  // exactly the rounded number
    QTest::newRow("record number") << QByteArray("01:180//Echo") << 1LL << true;
    // Blanks, tabs and LF are skipped even between digits, so the three digits here join to 123
    // before the colon ends the number.
    QTest::newRow("blanks, tabs, LF anywhere") << QByteArray(" 1\t2\n3:") << 123LL << true;
    QTest::newRow("sign apart from digits") << QByteArray("- 12") << -12LL << true;
    QTest::newRow("plus") << QByteArray("+7x") << 7LL << true;
    QTest::newRow("letters") << QByteArray("abc") << 0LL << true;
    QTest::newRow("empty") << QByteArray() << 0LL << true;
    // The literal is split because a hex escape takes in every hex digit that follows, so "\xBF01"
    // would not be the byte BF followed by "01". The mark is not part of a number, so reading
    // stops at once with 0.
    QTest::newRow("byte-order mark") << QByteArray(
                                            "\xEF\xBB\xBF"
                                            "01")
                                     << 0LL << true;
    // Split so that the escape is not read as the octal \001, and given the length 3 because the
    // text would otherwise end at its first NUL.
    QTest::newRow("NUL first") << QByteArray(
                                      "\0"
                                      "01",
                                      3)
                               << 0LL << true;
    // Unlike LF, a CR ends the number: 1 comes out here, not 12.
    QTest::newRow("CR stops") << QByteArray("1\r2") << 1LL << true;
    QTest::newRow("fraction zero") << QByteArray("1.000") << 1LL << true;
    // An exact half goes to the even neighbour, so 2.5 gives 2 and the next row's 3.5 gives 4.
    QTest::newRow("half down to even") << QByteArray("2.5") << 2LL << false;
    QTest::newRow("half up to even") << QByteArray("3.5") << 4LL << false;
    // Digits beyond the first decimal count: 2.5001 is past the half and goes up to 3, where 2.5
    // goes down to 2.
    QTest::newRow("above half") << QByteArray("2.5001") << 3LL << false;
    QTest::newRow("below half") << QByteArray("2.4999") << 2LL << false;
    QTest::newRow("negative half") << QByteArray("-2.5") << -2LL << false;
    QTest::newRow("point first") << QByteArray(".5") << 0LL << false;
    QTest::newRow("minus point") << QByteArray("-.7") << -1LL << false;
    // The number ends at the second point, leaving 1.2, which rounds to 1.
    QTest::newRow("second point stops") << QByteArray("1.2.9") << 1LL << false;
    QTest::newRow("no exponent") << QByteArray("1e3") << 1LL << true;
    QTest::newRow("no hex") << QByteArray("0x10") << 0LL << true;
  }
  void numberATextBeginsWith() {
    QFETCH(QByteArray, text);
    QFETCH(qlonglong, rounded);
    QFETCH(bool, whole);
    presets::LeadingNumber n;
    n.feed(text);
    QCOMPARE(n.rounded(), rounded);
    // equals compares the exact number, not the rounded one: 1.000 equals 1, but 2.5 does not
    // equal 2 although it rounds to it.
    QCOMPARE(n.equals(rounded), whole);
  }

  void numberCheckWantsTheExactPosition() {
    presets::LeadingNumber n;
    // The number is far too large for 64 bits. It must not pass for its first digits, nor wrap
    // round into a small value: the largest upper bound in the record table is 250, so a result
    // above 255 is out of range for every record.
    n.feed("1" + QByteArray(1 << 20, '0'));  // a megabyte of digits
    QVERIFY(!n.equals(1));
    QVERIFY(!n.equals(10));
    QVERIFY(n.rounded() > 255);
    presets::LeadingNumber minus;
    minus.feed("-1:");
    QVERIFY(!minus.equals(1));
  }

  void valueFieldIsTakenByPosition_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qlonglong>("value");
    QTest::newRow("characters 4 to 6") << QByteArray("01:180//Echo Delay L") << 180LL;
    // Characters 4 to 6 of this line are "3//", so the value is 3, although a reader looking for
    // the colon would find 23.
    QTest::newRow("not by the colon") << QByteArray("1:23//Echo Delay L") << 3LL;
    QTest::newRow("no comment") << QByteArray("26:005") << 5LL;
    // A line shorter than six characters gives its last three. Here they start with the colon,
    // which ends the number before any digit, so the value is 0.
    QTest::newRow("five: last three") << QByteArray("01:18") << 0LL;  // ":18"
    QTest::newRow("four: last three") << QByteArray("01:5") << 1LL;   // "1:5"
    QTest::newRow("three") << QByteArray("250") << 250LL;
    QTest::newRow("two: whole line") << QByteArray("42") << 42LL;
    QTest::newRow("empty") << QByteArray() << 0LL;
    QTest::newRow("letters") << QByteArray("01:abc") << 0LL;
    QTest::newRow("minus twelve") << QByteArray("01:-12") << -12LL;
    // Characters 4 to 6 are a blank, the 2 and a blank; the 5 is the seventh character and lies
    // outside the field.
    QTest::newRow("blanks inside") << QByteArray("01: 2 5") << 2LL;
    QTest::newRow("fraction half even") << QByteArray("01:2.5") << 2LL;
    QTest::newRow("fraction half odd") << QByteArray("01:3.5") << 4LL;
    QTest::newRow("sign") << QByteArray("01:+25") << 25LL;
  }
  void valueFieldIsTakenByPosition() {
    QFETCH(QByteArray, line);
    QFETCH(qlonglong, value);
    QCOMPARE(presets::valueField(line), value);
  }

  // A line ends at CR; an LF right after it is skipped; an LF alone is text.
  void splitsLines_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<qlonglong>>("numbers");  // the number each line begins with
    QTest::newRow("CR LF") << QByteArray("1\r\n2\r\n") << QList<qlonglong>{1, 2};
    QTest::newRow("CR") << QByteArray("1\r2\r") << QList<qlonglong>{1, 2};
    // With no CR the text is a single line, and since LF is skipped among digits its number reads
    // as 12.
    QTest::newRow("LF alone is one line") << QByteArray("1\n2\n") << QList<qlonglong>{12};
    // The second CR ends an empty line, which counts as a line and has the number 0. The LF after
    // it belongs to that line end.
    QTest::newRow("empty line") << QByteArray("1\r\r\n2\r\n") << QList<qlonglong>{1, 0, 2};
    // Only the first LF belongs to the line end. The second opens the next line's text and is
    // skipped as a blank, so no empty line appears between 1 and 2.
    QTest::newRow("LF after CR LF") << QByteArray("1\r\n\n2") << QList<qlonglong>{1, 2};
    QTest::newRow("last line unended") << QByteArray("1\r\n2") << QList<qlonglong>{1, 2};
    QTest::newRow("empty file") << QByteArray() << QList<qlonglong>{};
    QTest::newRow("one CR LF") << QByteArray("\r\n") << QList<qlonglong>{0};
    // The length is given because the content holds NUL bytes. The first line is "1" and a NUL,
    // which ends the number; the second starts with a NUL and so reads as 0.
    QTest::newRow("NUL bytes") << QByteArray("1\0\r\n\0\0\r\n", 8) << QList<qlonglong>{1, 0};
    QByteArray thirty;
    // Four lines more than a preset has, to show that reading stops at 26 without an error.
    for (int i = 1; i <= 30; ++i) thirty += QByteArray::number(i) + "\r\n";
    QList<qlonglong> first26;
    for (int i = 1; i <= 26; ++i) first26 << i;
    QTest::newRow("at most 26") << thirty << first26;
  }
  void splitsLines() {
    QFETCH(QByteArray, content);
    QFETCH(QList<qlonglong>, numbers);
    const presets::PresetLines lines = presets::readPresetLines(content);
    QList<qlonglong> got;
    // Only the first count entries are looked at, so the comparison also checks how many lines
    // were found.
    for (int i = 0; i < lines.count; ++i) got << lines.lines[i].number.rounded();
    QCOMPARE(got, numbers);
  }

  // Many megabytes after the 26th line are never read, nor those of an endless line.
  void readsNoFurtherThanTheTwentySixthLine() {
    const QByteArray good = fixture("defaults.dat");
    // 200 MiB, far above the 1 MiB limit checked below. That limit leaves room for reading in
    // blocks while still showing that the bulk of the file is left alone.
    const qint64 size = 200LL << 20;
    GeneratedDevice device(size, [&](qint64 i) { return i < good.size() ? good[i] : 'x'; });
    const presets::PresetLines lines = presets::readPresetLines(device);
    QCOMPARE(lines.count, kRecordCount);
    QVERIFY2(device.served < (1 << 20), qPrintable(QString::number(device.served)));
    QVERIFY(presets::checkPreset(lines).valid());

    // A file of one endless line is refused once the line is longer than any record.
    GeneratedDevice endless(size, [](qint64 i) { return i < 6 ? "01:180"[i] : 'y'; });
    const presets::PresetLines one = presets::readPresetLines(endless);
    // tooLongLine numbers lines from 1, and the refused line is not included in count.
    QCOMPARE(one.tooLongLine, 1);
    QCOMPARE(one.count, 0);
    QVERIFY2(endless.served < (1 << 20), qPrintable(QString::number(endless.served)));
    QCOMPARE(presets::checkPreset(one).fault, presets::PresetFault::LineTooLong);
  }

  // A preset file is read whole, and taken once two readings in a row agree: a file
  // rewritten while it is read is read again, never taken as a mixture; one that keeps
  // changing, or is larger than any preset, is refused.
  void readsAFileWholeAndConsistent_data() {
    QTest::addColumn<QString>("during");  // what happens after each reading
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("taken");  // the fixture whose values are taken
    // How many times the callback runs, that is, how many readings are completed before the
    // outcome is settled.
    QTest::addColumn<int>("readings");
    using O = presets::PresetFile::Outcome;
    // Two readings are the least possible, since the second has to confirm the first.
    QTest::newRow("left alone") << "" << int(O::Read) << QByteArray("defaults.dat") << 2;
    // The first reading sees the defaults and the second the varied file, so they disagree; the
    // third matches the second and the varied values are taken.
    QTest::newRow("rewritten once")
        << "rewrite once" << int(O::Read) << QByteArray("varied.dat") << 3;
    // The contents alternate, so each reading differs from the one before, and after four the
    // reader gives up.
    QTest::newRow("rewritten at every reading")
        << "rewrite always" << int(O::Changing) << QByteArray() << 4;
    // The first reading completes, then the file grows past the limit and is refused before a
    // second one is completed. In the next row the size is already too large at the start, so no
    // reading is completed.
    QTest::newRow("grows past any preset") << "grow" << int(O::TooLarge) << QByteArray() << 1;
    QTest::newRow("larger than any preset") << "sparse" << int(O::TooLarge) << QByteArray() << 0;
  }
  void readsAFileWholeAndConsistent() {
    QFETCH(QString, during);
    QFETCH(int, outcome);
    QFETCH(QByteArray, taken);
    QFETCH(int, readings);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.dat"));
    // The file object is destroyed when the lambda ends, which closes the file, so the new bytes
    // are in place before the next reading. The checks inside expand to a plain return, so the
    // lambda must return void.
    const auto put = [&](const QByteArray& bytes) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      QCOMPARE(f.write(bytes), bytes.size());
    };
    put(fixture("defaults.dat"));
    // The rewriting rows depend on this: if the two fixtures differed in size, the size alone
    // could reveal the change and the comparison of contents would go untested.
    QCOMPARE(fixture("varied.dat").size(), fixture("defaults.dat").size());
    if (during == "sparse") QVERIFY(QFile::resize(path, 1LL << 30));
    int n = 0;
    // The callback runs after each reading and changes the file in between. n is raised first, so
    // it is 1 after the first reading: odd counts put the varied file in place, even counts the
    // defaults.
    const presets::PresetFile file = presets::readPresetFile(path, [&] {
      ++n;
      // The same size each time: only the contents tell the readings apart.
      if ((during == "rewrite once" && n == 1) || during == "rewrite always")
        put(fixture(n % 2 ? "varied.dat" : "defaults.dat"));
      // One byte over the limit, the smallest size that must be refused.
      if (during == "grow") put(QByteArray(presets::kLargestFile + 1, '\r'));
    });
    QCOMPARE(int(file.outcome), outcome);
    QCOMPARE(n, readings);
    if (during == "sparse") QCOMPARE(file.size, 1LL << 30);
    // The rows that end in a refusal name no fixture, and there are no values to compare.
    if (taken.isEmpty()) return;
    const presets::PresetCheck check = presets::checkPreset(file.lines);
    const presets::PresetCheck expected =
        presets::checkPreset(presets::readPresetLines(fixture(taken.constData())));
    QVERIFY(check.valid());
    QCOMPARE(check.values, expected.values);
  }

  // The verdict and, record by record, the values accepted before the first bad one.
  void judgesFiles_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("numbersOk");
    QTest::addColumn<int>("accepted");
    // Rows that break off early can still list all 26 values, because those from the first bad
    // record onwards are not compared.
    QTest::addColumn<QList<int>>("expected");  // compared for the accepted records

    QTest::newRow("defaults") << fixture("defaults.dat") << true << 26 << values();
    QList<QByteArray> bare = defaultLines();
    // Six characters keep the number, the colon and the value field, for example "01:180", which
    // is all the reader needs.
    for (QByteArray& l : bare) l.truncate(6);
    QTest::newRow("no comments") << join(bare) << true << 26 << values();
    QTest::newRow("1:23 gives 3") << withLine(1, "1:23//Echo Delay L") << true << 26
                                  << values({{1, 3}});
    QTest::newRow("record 26 numbered 99")
        << withLine(26, "99:005//Sing Subwoof Volume") << true << 26 << values({{26, 5}});
    QList<QByteArray> lines25 = defaultLines();
    lines25.removeLast();
    // The numbers present are right and 25 records are accepted, but the file is still not valid,
    // because that takes all 26.
    QTest::newRow("25 lines") << join(lines25) << true << 25 << values();
    // The text after the 26th line is not a record at all, and the verdict is the same as for the
    // defaults alone.
    QTest::newRow("27 lines") << fixture("defaults.dat") + "27:garbage\r\n\xff\r\n"
                              << true << 26 << values();
    QList<QByteArray> letters = defaultLines();
    // Overwrites the value field at offsets 3 to 5. Letters read as 0, which lies in the range of
    // every record but the crossover.
    for (QByteArray& l : letters) l.replace(3, 3, "abc");
    QList<int> zeros(kRecordCount, 0);
    zeros[14] = 40;  // the crossover is clamped to its lowest frequency
    QTest::newRow("three letters everywhere") << join(letters) << true << 26 << zeros;
    QTest::newRow("004 in record 09")
        << withLine(9, "09:004//Feedback Mode") << true << 8 << values();
    QTest::newRow("002 in record 13")
        << withLine(13, "13:002//Surround Mode") << true << 12 << values();
    QTest::newRow("251 in record 01")
        << withLine(1, "01:251//Echo Delay L") << true << 0 << values();
    QTest::newRow("minus twelve in record 05")
        << withLine(5, "05:-12//Reverb Delay") << true << 4 << values();
    // Raising to 40 does not extend to negative values: -12 is refused, while 0 and 39 are raised.
    QTest::newRow("minus twelve in record 15")
        << withLine(15, "15:-12//Subwoof Lpf") << true << 14 << values();
    QTest::newRow("crossover 039 clamped")
        << withLine(15, "15:039//Subwoof Lpf") << true << 26 << values({{15, 40}});
    QTest::newRow("crossover 161") << withLine(15, "15:161//Subwoof Lpf") << true << 14 << values();
    QTest::newRow("record 20 out of range")
        << withLine(20, "20:021//Music EQ 10kHz") << true << 19 << values();
    QTest::newRow("bad number in line 7")
        << withLine(7, "08:020//Effect Level") << false << 0 << values();
    QTest::newRow("half to even") << withLine(3, "03:2.5//Echo Repat") << true << 26
                                  << values({{3, 2}});
    QTest::newRow("CR only") << join(defaultLines(), "\r") << true << 26 << values();
    // Without a CR the whole file is one line, so the numbering fails; the CR-only row above it is
    // a valid file.
    QTest::newRow("LF only") << join(defaultLines(), "\n") << false << 0 << values();
    QTest::newRow("byte-order mark")
        << "\xEF\xBB\xBF" + fixture("defaults.dat") << false << 0 << values();
    QTest::newRow("empty") << QByteArray() << false << 0 << values();
    QTest::newRow("binary") << QByteArray(4096, '\0') << false << 0 << values();
    // The length 10 covers the eight characters up to the slashes and the two NULs. They lie after
    // the value field and do no harm.
    QTest::newRow("NUL in a comment")
        << withLine(4, QByteArray("04:020//\0\0", 10)) << true << 26 << values();
  }
  void judgesFiles() {
    QFETCH(QByteArray, content);
    QFETCH(bool, numbersOk);
    QFETCH(int, accepted);
    QFETCH(QList<int>, expected);
    const presets::PresetCheck check = presets::checkPreset(presets::readPresetLines(content));
    QCOMPARE(check.numbersOk, numbersOk);
    QCOMPARE(check.accepted, accepted);
    // Ties valid() to a full count, so the 25-line file and every file with an early bad value
    // must come out as not valid.
    QCOMPARE(check.valid(), accepted == kRecordCount);
    for (int i = 0; i < accepted; ++i) QCOMPARE(check.values[i], expected[i]);
  }
};

// Supplies main(), which runs the slots above. The include after it brings in the meta-object code
// that Q_OBJECT needs for a class defined in a .cpp file, and it must follow the class definition.
QTEST_MAIN(PresetFormat)
#include "test_preset_format.moc"
