#pragma once
// A second reading of the preset file, written for the fuzzer from the description of
// the format alone and sharing no code with presets/: plain standard C++, whole
// strings instead of streaming, digit strings instead of saturating counters. The
// preset fuzzer holds the real reader to it.
#include <array>
#include <string>
#include <string_view>

namespace reference {

constexpr int kRecords = 26;

// Why a file is invalid: the first check that failed.
enum class Fault { None, RecordNumber, MissingLine, Value, LineTooLong };

// A line longer than this (CR not counted) among the first 26 makes the file invalid
// before anything else is looked at.
constexpr size_t kLongestLine = 64 * 1024;

// Numbers at least this far from 0 are not told apart.
constexpr long long kFar = 1'000'000'000'000LL;

struct Verdict {
  bool numbersOk = false;  // lines 1 to 25 begin with their position
  // Records taken in order before the first missing or bad one, and their values.
  int accepted = 0;
  std::array<int, kRecords> values{};
  Fault fault = Fault::None;
  int faultLine = 0;  // 1-based
  // The number the line begins with (RecordNumber) or its field's value (Value),
  // rounded; +-kFar for anything that far out.
  long long faultValue = 0;
};

// The verdict on a whole file.
Verdict judge(std::string_view file);

// The file the writer makes of 26 stored values (each 0..250).
std::string write(const std::array<int, kRecords>& values);

}  // namespace reference
