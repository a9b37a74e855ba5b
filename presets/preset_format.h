#pragma once
// The preset file: 26 text lines, one for each sound setting the panel can store,
//   "NN:VVV//Comment" CR LF
// with the record number NN (01..26), the stored value VVV padded to three digits
// and a comment for people. Both the writer and the reader live here, free of widgets:
// the loader and the saver only move stored values between this unit and the panel.
//
// The reader is built for files from anywhere: it streams the file, keeps a few bytes
// of each line and reads no further than the 26th line, nor beyond a line longer than
// any record can be, so empty files, NUL bytes, a byte-order mark, a file of one
// endless line or files of many megabytes cost no more time or memory than a good
// file.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class QIODevice;

namespace presets {

constexpr int kRecordCount = 26;
// No preset file can be larger: the writer's files have 585 bytes; this leaves room for
// any comment a person may write, on one line or many.
constexpr qint64 kLargestFile = 64 * 1024;
// A line, CR not counted, may be as long as the file allows. A longer one (from a
// reader not bound by a file's size) ends the reading at once and makes it invalid.
constexpr qint64 kLongestLine = kLargestFile;

struct Record {
  uint8_t number;       // 1..26, the line it is written on
  const char* comment;  // "//Echo Delay L"
  uint8_t parameter;    // the catalogue's parameter number
};

// The 26 records in file order.
const std::array<Record, kRecordCount>& records();

// The stored values of a record: the catalogue's byte range of its parameter. The
// balance stores 20 minus its value byte, which has the same range 0..20.
int lowestValue(const Record& r);
int highestValue(const Record& r);

// The stored value <-> the parameter's value byte (they differ for the balance only).
int storedFromByte(const Record& r, int valueByte);
int byteFromStored(const Record& r, int stored);

// The value a record takes for a value read from its line, or nothing when the value
// makes the file invalid. The crossover (record 15) tests only its upper bound; a value
// from 0 to 39 is clamped to 40, its lowest frequency, as the decoder does for a report.
std::optional<int> acceptedValue(const Record& r, long long value);

// One line, CR LF included: "03:005//Echo Repat\r\n". `value` is 0..255.
QByteArray recordLine(const Record& r, int value);
// The whole file for the 26 stored values, in record order.
QByteArray presetText(const std::array<int, kRecordCount>& values);

// "The number a text begins with", fed one byte at a time: blanks, tabs and line feeds
// are ignored wherever they stand; then an optional sign, decimal digits and an
// optional fraction are read up to the first byte that cannot continue the number
// (a text that does not begin with a number reads as 0). No exponent, no hex or octal.
// The value is kept exactly (a saturated whole part and what the fraction says about
// ties), so that any length of text gives the right answer.
class LeadingNumber {
 public:
  void feed(char c);
  void feed(QByteArrayView text) {
    for (char c : text) feed(c);
  }
  // Exactly the whole number k.
  bool equals(long long k) const;
  // Rounded to the nearest whole number, a half to the even neighbour; saturated far
  // beyond any valid value.
  long long rounded() const;

 private:
  enum class Phase : uint8_t { Start, Whole, Fraction, Done };
  Phase phase_ = Phase::Start;
  bool negative_ = false;
  long long whole_ = 0;    // saturates at kHuge
  int firstFraction_ = 0;  // first digit after the point
  bool fractionSeen_ = false;
  bool fractionTail_ = false;  // any non-zero digit after the first

 public:
  static constexpr long long kHuge = 1'000'000'000'000LL;
};

// The number a text begins with, rounded half to even.
long long roundedNumber(QByteArrayView text);

// The value of a line's value field: characters 4 to 6 by position (of a line shorter
// than six, its last three characters; of one shorter than three, the whole line),
// read as the number it begins with, rounded half to even.
long long valueField(QByteArrayView line);

// What the reader keeps of one line.
struct LineSummary {
  static constexpr int kStartBytes = 20;
  LeadingNumber number;  // the number the whole line begins with
  long long value = 0;   // the value of its value field
  QByteArray start;      // its first kStartBytes bytes, to show what a bad line holds
  qint64 length = 0;     // its length in bytes, CR not counted
};

// The first 26 lines of a file. A line ends at a CR, and an LF directly after that
// CR is skipped; an LF alone does not end a line. The end of the file ends the last
// line; nothing after a final CR (or CR LF) is a line.
struct PresetLines {
  std::array<LineSummary, kRecordCount> lines{};
  int count = 0;           // lines found, at most 26
  int tooLongLine = 0;     // the line (1-based) found longer than kLongestLine, 0 if none
  bool readError = false;  // the device failed while reading
  QString errorText;
};
PresetLines readPresetLines(QIODevice& device);
PresetLines readPresetLines(const QByteArray& content);

// Why a file is invalid: the first check that failed.
enum class PresetFault : uint8_t {
  None,
  ReadError,     // the device failed while reading
  RecordNumber,  // a line does not begin with its position
  MissingLine,   // the file ends before the line
  Value,         // a record's value lies outside its valid values
  LineTooLong,   // a line is longer than kLongestLine (checked first: reading stops there)
};

// The verdict, with the checks in their order: a line too long, then the record numbers of lines 1
// to 25 (the 26th line's number is not tested), then the values of records 01 to 26.
struct PresetCheck {
  bool numbersOk = false;
  // Records accepted in order, before the first missing line or bad value; the values
  // are the ones to apply (clamped where that applies). Valid when all 26 are.
  int accepted = 0;
  std::array<int, kRecordCount> values{};
  bool valid() const { return accepted == kRecordCount; }
  // Where an invalid file fails: the line (1-based, also the record number), and the
  // number that line begins with (RecordNumber) or the value of its field (Value).
  PresetFault fault = PresetFault::None;
  int faultLine = 0;
  long long faultValue = 0;
};
PresetCheck checkPreset(const PresetLines& lines);

}  // namespace presets
