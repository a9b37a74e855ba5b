#include "preset_reference.h"

#include <cstdio>
#include <vector>

namespace reference {
namespace {

struct Row {
  const char* comment;
  int lowest;  // -1: only the upper bound is tested (the crossover)
  int highest;
};

// The record table: comment and valid stored values, records 01 to 26.
constexpr std::array<Row, kRecords> kTable{{
    {"//Echo Delay L", 0, 250},   {"//Echo Delay R", 0, 250},       {"//Echo Repat", 0, 40},
    {"//Echo Level", 0, 40},      {"//Reverb Delay", 0, 40},        {"//Reverb Level", 0, 40},
    {"//Effect Level", 0, 40},    {"//Mic Noise Gate", 0, 40},      {"//Feedback Mode", 0, 3},
    {"//Music Pitch", 0, 10},     {"//Music Vocal", 0, 3},          {"//Music Balance", 0, 20},
    {"//Surround Mode", 0, 1},    {"//Auto Level", 0, 6},           {"//Subwoof Lpf", -1, 160},
    {"//Music EQ 100Hz", 0, 20},  {"//Music EQ 330Hz", 0, 20},      {"//Music EQ 1kHz", 0, 20},
    {"//Music EQ 3.3kHz", 0, 20}, {"//Music EQ 10kHz", 0, 20},      {"//Mic EQ 100Hz", 0, 20},
    {"//Mic EQ 300Hz", 0, 20},    {"//Mic EQ 900Hz", 0, 20},        {"//Mic EQ 2.7KHz", 0, 20},
    {"//Mic EQ 8KHz", 0, 20},     {"//Sing Subwoof Volume", 0, 20},
}};

// The crossover's lowest frequency: a smaller stored value is raised to it (this
// project's choice; a negative one still makes the file invalid).
constexpr int kLowestCrossover = 40;

bool digit(char c) { return c >= '0' && c <= '9'; }

// A number as written: sign, whole digits, fraction digits.
struct Number {
  bool negative = false;
  std::string whole;
  std::string fraction;

  std::string wholeWithoutZeros() const {
    const size_t first = whole.find_first_not_of('0');
    return first == std::string::npos ? std::string() : whole.substr(first);
  }
  bool fractionIsZero() const { return fraction.find_first_not_of('0') == std::string::npos; }
};

// The number a text begins with: blanks, tabs and line feeds are dropped first, then
// an optional sign, digits and an optional fraction are taken.
Number leadingNumber(std::string_view text) {
  std::string s;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n') s += c;
  Number n;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) n.negative = s[i++] == '-';
  while (i < s.size() && digit(s[i])) n.whole += s[i++];
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) n.fraction += s[i++];
  }
  return n;
}

bool equals(const Number& n, int k) {
  if (!n.fractionIsZero()) return false;
  const std::string w = n.wholeWithoutZeros();
  if (w.empty()) return k == 0;
  if (n.negative) return false;  // k is a line position, never negative
  return w == std::to_string(k);
}

// Rounded to the nearest whole number, a half to the even one; far-off numbers come
// back as +-kFar, which lies outside every record's values.
long long rounded(const Number& n) {
  const std::string w = n.wholeWithoutZeros();
  long long m = 0;
  if (w.size() > 12) {
    m = kFar;
  } else {
    for (char c : w) m = m * 10 + (c - '0');
    const int first = n.fraction.empty() ? 0 : n.fraction[0] - '0';
    const bool rest =
        n.fraction.size() > 1 && n.fraction.find_first_not_of('0', 1) != std::string::npos;
    if (first > 5 || (first == 5 && rest) || (first == 5 && !rest && m % 2 == 1)) ++m;
  }
  return n.negative ? -m : m;
}

// Characters 4 to 6; of a shorter line its last three; of a line under three, all.
std::string_view valueField(std::string_view line) {
  if (line.size() >= 6) return line.substr(3, 3);
  if (line.size() >= 3) return line.substr(line.size() - 3);
  return line;
}

// The first 26 lines: a CR ends a line, an LF right after a CR belongs to no line,
// the end of the file ends a last unended line.
std::vector<std::string_view> firstLines(std::string_view file) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < file.size() && lines.size() < kRecords) {
    const size_t cr = file.find('\r', pos);
    if (cr == std::string_view::npos) {
      lines.push_back(file.substr(pos));
      break;
    }
    lines.push_back(file.substr(pos, cr - pos));
    pos = cr + 1;
    if (pos < file.size() && file[pos] == '\n') ++pos;
  }
  return lines;
}

}  // namespace

Verdict judge(std::string_view file) {
  Verdict v;
  const auto fail = [&v](Fault fault, int index, long long value = 0) {
    v.fault = fault;
    v.faultLine = index + 1;
    v.faultValue = value;
    return v;
  };
  const std::vector<std::string_view> lines = firstLines(file);
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() > kLongestLine) return fail(Fault::LineTooLong, int(i));
  for (int i = 0; i < kRecords - 1; ++i) {
    if (i >= int(lines.size())) return fail(Fault::MissingLine, i);
    const Number n = leadingNumber(lines[i]);
    if (!equals(n, i + 1)) return fail(Fault::RecordNumber, i, rounded(n));
  }
  v.numbersOk = true;
  for (int i = 0; i < kRecords; ++i) {
    if (i >= int(lines.size())) return fail(Fault::MissingLine, i);
    const long long value = rounded(leadingNumber(valueField(lines[i])));
    const Row& row = kTable[i];
    if (value > row.highest) return fail(Fault::Value, i, value);
    if (row.lowest < 0) {
      if (value < 0) return fail(Fault::Value, i, value);
      v.values[i] = value < kLowestCrossover ? kLowestCrossover : int(value);
    } else {
      if (value < row.lowest) return fail(Fault::Value, i, value);
      v.values[i] = int(value);
    }
    v.accepted = i + 1;
  }
  return v;
}

std::string write(const std::array<int, kRecords>& values) {
  std::string text;
  for (int i = 0; i < kRecords; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "%02d:%03d", i + 1, values[i]);
    text += head;
    text += kTable[i].comment;
    text += "\r\n";
  }
  return text;
}

}  // namespace reference
