#pragma once
// Preset files good and bad, with the verdict the panel gives on each: the reader's
// own test judges them in memory, the command-line tool's test checks them as files.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <array>

#include "presets/preset_format.h"

inline const std::array<int, presets::kRecordCount> kDefaults{180, 180, 20, 20, 20, 20,  20, 20, 0,
                                                              5,   0,   10, 0,  0,  100, 10, 10, 10,
                                                              10,  10,  10, 10, 10, 10,  10, 0};

inline QByteArray fixture(const char* name) {
  QFile f(QStringLiteral(ZQ_TEST_DATA "/") + QString::fromLatin1(name));
  if (!f.open(QIODevice::ReadOnly)) qFatal("missing fixture %s", name);
  return f.readAll();
}

// The lines of the defaults fixture without their CR LF.
inline QList<QByteArray> defaultLines() {
  QList<QByteArray> lines = fixture("defaults.dat").split('\n');
  lines.removeLast();                     // after the last LF
  for (QByteArray& l : lines) l.chop(1);  // the CR
  return lines;
}

inline QByteArray join(const QList<QByteArray>& lines, const QByteArray& end = "\r\n") {
  QByteArray text;
  for (const QByteArray& l : lines) text += l + end;
  return text;
}

// The defaults file with line `record` (1-based) replaced.
inline QByteArray withLine(int record, const QByteArray& line) {
  QList<QByteArray> lines = defaultLines();
  lines[record - 1] = line;
  return join(lines);
}

inline QList<int> values(std::initializer_list<std::pair<int, int>> changes = {}) {
  QList<int> v(kDefaults.begin(), kDefaults.end());
  for (auto [record, value] : changes) v[record - 1] = value;
  return v;
}

struct PresetCase {
  const char* name;
  QByteArray content;
  bool numbersOk;
  int accepted;         // records accepted in order
  QList<int> expected;  // their values
  presets::PresetFault fault;
  int faultLine;  // where it fails, 0 for a valid file
  // Of a bad record number where it matters: what zq-ctl says the line begins with.
  const char* begins = nullptr;
};

inline QList<PresetCase> presetCases() {
  using F = presets::PresetFault;
  QList<PresetCase> c;
  c.append({"defaults", fixture("defaults.dat"), true, 26, values(), F::None, 0});
  QList<QByteArray> bare = defaultLines();
  for (QByteArray& l : bare) l.truncate(6);
  c.append({"no comments", join(bare), true, 26, values(), F::None, 0});
  c.append(
      {"1:23 gives 3", withLine(1, "1:23//Echo Delay L"), true, 26, values({{1, 3}}), F::None, 0});
  c.append({"record 26 numbered 99", withLine(26, "99:005//Sing Subwoof Volume"), true, 26,
            values({{26, 5}}), F::None, 0});
  QList<QByteArray> lines25 = defaultLines();
  lines25.removeLast();
  c.append({"25 lines", join(lines25), true, 25, values(), F::MissingLine, 26});
  c.append({"27 lines", fixture("defaults.dat") + "27:garbage\r\n\xff\r\n", true, 26, values(),
            F::None, 0});
  QList<QByteArray> letters = defaultLines();
  for (QByteArray& l : letters) l.replace(3, 3, "abc");
  QList<int> zeros(presets::kRecordCount, 0);
  zeros[14] = 40;  // the crossover is clamped to its lowest frequency
  c.append({"three letters everywhere", join(letters), true, 26, zeros, F::None, 0});
  c.append(
      {"004 in record 09", withLine(9, "09:004//Feedback Mode"), true, 8, values(), F::Value, 9});
  c.append({"002 in record 13", withLine(13, "13:002//Surround Mode"), true, 12, values(), F::Value,
            13});
  c.append(
      {"251 in record 01", withLine(1, "01:251//Echo Delay L"), true, 0, values(), F::Value, 1});
  c.append({"minus twelve in record 05", withLine(5, "05:-12//Reverb Delay"), true, 4, values(),
            F::Value, 5});
  c.append({"minus twelve in record 15", withLine(15, "15:-12//Subwoof Lpf"), true, 14, values(),
            F::Value, 15});
  c.append({"crossover 039 clamped", withLine(15, "15:039//Subwoof Lpf"), true, 26,
            values({{15, 40}}), F::None, 0});
  c.append(
      {"crossover 161", withLine(15, "15:161//Subwoof Lpf"), true, 14, values(), F::Value, 15});
  c.append({"record 20 out of range", withLine(20, "20:021//Music EQ 10kHz"), true, 19, values(),
            F::Value, 20});
  c.append({"bad number in line 7", withLine(7, "08:020//Effect Level"), false, 0, values(),
            F::RecordNumber, 7, R"("08:020//Effect Level")"});
  c.append({"hello in line 2", withLine(2, "hello"), false, 0, values(), F::RecordNumber, 2,
            R"("hello")"});
  c.append(
      {"half to even", withLine(3, "03:2.5//Echo Repat"), true, 26, values({{3, 2}}), F::None, 0});
  c.append({"CR only", join(defaultLines(), "\r"), true, 26, values(), F::None, 0});
  // One line: it begins with 1, and the file ends before line 2.
  c.append({"LF only", join(defaultLines(), "\n"), false, 0, values(), F::MissingLine, 2});
  c.append({"byte-order mark", "\xEF\xBB\xBF" + fixture("defaults.dat"), false, 0, values(),
            F::RecordNumber, 1, R"("\xef\xbb\xbf01:180//Echo Dela"...)"});
  c.append({"empty", QByteArray(), false, 0, values(), F::MissingLine, 1});
  c.append({"binary", QByteArray(4096, '\0'), false, 0, values(), F::RecordNumber, 1});
  // A comment may fill all of the largest file a preset can be, on one line.
  const qsizetype others = fixture("defaults.dat").size() - defaultLines()[2].size();
  c.append({"a comment line as long as the file allows",
            withLine(3, "03:020//" + QByteArray(presets::kLargestFile - others - 8, 'x')), true, 26,
            values(), F::None, 0});
  c.append({"NUL in a comment", withLine(4, QByteArray("04:020//\0\0", 10)), true, 26, values(),
            F::None, 0});
  return c;
}
