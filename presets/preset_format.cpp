/*
 * Converts between the text of a preset and the value bytes of its 26 records. For writing,
 * presetText joins one recordLine per table entry. For reading, readPresetLines streams the device
 * through LeadingNumber and keeps a summary of each line without judging it; checkPreset then
 * compares those summaries with the table and the catalogue's ranges and stops at the first fault.
 */
#include "presets/preset_format.h"

#include <QBuffer>
#include <QIODevice>
#include <algorithm>

#include "link/catalogue.h"

namespace presets {
namespace {

// Record number, comment text, parameter number. Entry i must hold record i + 1: presetText writes
// in this order, and checkPreset matches lines to entries by index.
constexpr std::array<Record, kRecordCount> kRecords{{
    {1, "//Echo Delay L", 23},     {2, "//Echo Delay R", 24},         {3, "//Echo Repat", 22},
    {4, "//Echo Level", 20},       {5, "//Reverb Delay", 25},         {6, "//Reverb Level", 21},
    {7, "//Effect Level", 19},     {8, "//Mic Noise Gate", 16},       {9, "//Feedback Mode", 15},
    {10, "//Music Pitch", 8},      {11, "//Music Vocal", 9},          {12, "//Music Balance", 12},
    {13, "//Surround Mode", 11},   {14, "//Auto Level", 7},           {15, "//Subwoof Lpf", 13},
    {16, "//Music EQ 100Hz", 26},  {17, "//Music EQ 330Hz", 27},      {18, "//Music EQ 1kHz", 28},
    {19, "//Music EQ 3.3kHz", 29}, {20, "//Music EQ 10kHz", 30},      {21, "//Mic EQ 100Hz", 31},
    {22, "//Mic EQ 300Hz", 32},    {23, "//Mic EQ 900Hz", 33},        {24, "//Mic EQ 2.7KHz", 34},
    {25, "//Mic EQ 8KHz", 35},     {26, "//Sing Subwoof Volume", 17},
}};

constexpr int kBalance = 12;    // stores Max - reading, i.e. 20 - its value byte
constexpr int kCrossover = 13;  // lower bound not tested, clamped

bool ignored(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const std::array<Record, kRecordCount>& records() { return kRecords; }

int lowestValue(const Record& r) { return wire::byNumber(r.parameter)->minByte; }
int highestValue(const Record& r) { return wire::byNumber(r.parameter)->maxByte; }

// Mirrors the balance within its design range: with a sum of 20, byte 5 is stored as 15, and 15
// turns back into 5.
int storedFromByte(const Record& r, int valueByte) {
  if (r.parameter != kBalance) return valueByte;
  const wire::Parameter& p = *wire::byNumber(r.parameter);
  return p.designMin + p.designMax - valueByte;
}

int byteFromStored(const Record& r, int stored) {
  return storedFromByte(r, stored);  // its own inverse
}

// The bounds are tested on the long long, before the cast to int can cut anything off. For the
// crossover, a value from 0 up to the lowest byte is raised to that byte, while a negative one is
// refused.
std::optional<int> acceptedValue(const Record& r, long long value) {
  if (value > highestValue(r)) return std::nullopt;
  if (r.parameter == kCrossover) {
    if (value < 0) return std::nullopt;
    return std::max<int>(static_cast<int>(value), lowestValue(r));
  }
  if (value < lowestValue(r)) return std::nullopt;
  return static_cast<int>(value);
}

// Record 3 with value 7 becomes "03:007//Echo Repat" and a line end, which puts the three digits
// at offset 3, where valueField looks for them.
QByteArray recordLine(const Record& r, int value) {
  // The prefix carries the zeros that pad the value to three digits.
  QByteArray line = QByteArray::number(r.number).rightJustified(2, '0');
  line += ':';
  if (value < 10)
    line += "00";
  else if (value < 100)
    line += '0';
  line += QByteArray::number(value);
  line += r.comment;
  line += "\r\n";
  return line;
}

QByteArray presetText(const std::array<int, kRecordCount>& values) {
  QByteArray text;
  for (int i = 0; i < kRecordCount; ++i) text += recordLine(kRecords[i], values[i]);
  return text;
}

// Takes one character at a time, so a line need not be held whole. Blanks, tabs and line feeds are
// skipped even between digits: "1 2" reads as 12. The first other character that does not fit ends
// the number for good.
void LeadingNumber::feed(char c) {
  if (phase_ == Phase::Done || ignored(c)) return;
  switch (phase_) {
    case Phase::Start:
      if (c == '+' || c == '-') {
        negative_ = c == '-';
        phase_ = Phase::Whole;
        return;
      }
      phase_ = Phase::Whole;
      [[fallthrough]];
    case Phase::Whole:
      if (isDigit(c)) {
        // Further digits leave the number at kHuge once it is reached.
        whole_ = std::min(kHuge, whole_ * 10 + (c - '0'));
      } else if (c == '.') {
        phase_ = Phase::Fraction;
      } else {
        phase_ = Phase::Done;
      }
      return;
    case Phase::Fraction:
      if (!isDigit(c)) {
        phase_ = Phase::Done;
      } else if (!fractionSeen_) {
        firstFraction_ = c - '0';
        fractionSeen_ = true;
      } else if (c != '0') {
        // Past the first decimal it matters only whether a digit other than 0 follows: that tells
        // 2.5 from 2.51 when rounding.
        fractionTail_ = true;
      }
      return;
    case Phase::Done:
      return;
  }
}

bool LeadingNumber::equals(long long k) const {
  if (firstFraction_ != 0 || fractionTail_) return false;
  if (whole_ == 0) return k == 0;  // "-0" is 0
  return negative_ ? whole_ == -k : whole_ == k;
}

// Rounds to nearest, an exact half to the even neighbour: 2.5 gives 2, 3.5 gives 4, 2.51 gives 3.
// The sign is applied last, so -2.5 gives -2.
long long LeadingNumber::rounded() const {
  long long magnitude = whole_;
  const bool aboveHalf = firstFraction_ > 5 || (firstFraction_ == 5 && fractionTail_);
  const bool exactlyHalf = firstFraction_ == 5 && !fractionTail_;
  if (aboveHalf || (exactlyHalf && magnitude % 2 == 1)) ++magnitude;
  return negative_ ? -magnitude : magnitude;
}

long long roundedNumber(QByteArrayView text) {
  LeadingNumber n;
  n.feed(text);
  return n.rounded();
}

// In a line of three to five bytes the last three are the field, even if they overlap the record
// number: "03:7" is read from "3:7", which stops at the colon and gives 3.
long long valueField(QByteArrayView line) {
  if (line.size() >= 6) return roundedNumber(line.sliced(3, 3));
  if (line.size() >= 3) return roundedNumber(line.last(3));
  return roundedNumber(line);
}

PresetLines readPresetLines(QIODevice& device) {
  PresetLines result;
  // Of the line being read: the number it begins with, its first bytes (the first six
  // hold the value field, or the whole of a shorter line) and its length.
  LeadingNumber number;
  char head[LineSummary::kStartBytes];
  qint64 length = 0;
  bool inLine = false;
  bool skipLf = false;

  auto endLine = [&] {
    LineSummary& s = result.lines[result.count++];
    s.number = number;
    s.value = valueField(QByteArrayView(head, std::min<qint64>(length, 6)));
    s.start = QByteArray(head, std::min<qint64>(length, LineSummary::kStartBytes));
    s.length = length;
    number = LeadingNumber();
    length = 0;
    inLine = false;
  };

  char chunk[64 * 1024];
  while (result.count < kRecordCount) {
    const qint64 got = device.read(chunk, sizeof chunk);
    if (got < 0) {
      result.readError = true;
      result.errorText = device.errorString();
      return result;
    }
    if (got == 0) break;
    for (qint64 i = 0; i < got && result.count < kRecordCount; ++i) {
      const char c = chunk[i];
      // The flag outlives the chunk, so a "\r\n" split between two reads still counts as one line
      // end. A '\n' without a '\r' before it ends no line and adds to the length.
      if (skipLf) {
        skipLf = false;
        if (c == '\n') continue;
      }
      if (c == '\r') {  // ends the line, also an empty one
        endLine();
        skipLf = true;
        continue;
      }
      inLine = true;
      if (length < LineSummary::kStartBytes) head[length] = c;
      if (++length > kLongestLine) {
        result.tooLongLine = result.count + 1;
        return result;
      }
      number.feed(c);
    }
  }
  // A last line without '\r' still counts, but nothing is added after a final line end.
  if (inLine && result.count < kRecordCount) endLine();
  return result;
}

PresetLines readPresetLines(const QByteArray& content) {
  QByteArray copy = content;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return readPresetLines(buffer);
}

PresetCheck checkPreset(const PresetLines& lines) {
  PresetCheck check;
  const auto fail = [&check](PresetFault fault, int index, long long value = 0) {
    check.fault = fault;
    check.faultLine = index + 1;
    check.faultValue = value;
    return check;
  };
  if (lines.readError) return fail(PresetFault::ReadError, lines.count);
  if (lines.tooLongLine != 0) return fail(PresetFault::LineTooLong, lines.tooLongLine - 1);
  // The last record's number is not compared; the second loop only requires that its line exists
  // and its value is accepted.
  for (int i = 0; i < kRecordCount - 1; ++i) {
    if (i >= lines.count) return fail(PresetFault::MissingLine, i);
    if (!lines.lines[i].number.equals(i + 1))
      return fail(PresetFault::RecordNumber, i, lines.lines[i].number.rounded());
  }
  check.numbersOk = true;
  for (int i = 0; i < kRecordCount; ++i) {
    if (i >= lines.count) return fail(PresetFault::MissingLine, i);
    const std::optional<int> v = acceptedValue(kRecords[i], lines.lines[i].value);
    if (!v) return fail(PresetFault::Value, i, lines.lines[i].value);
    check.values[i] = *v;
    check.accepted = i + 1;
  }
  return check;
}

}  // namespace presets
