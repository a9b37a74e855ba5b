// The preset reader on arbitrary bytes. For every input:
//  - the verdict (numbers, records accepted, their values) equals the second reading
//    in preset_reference.cpp;
//  - the same bytes read through a device that hands them out a few at a time give
//    the same verdict, and a device that fails part-way either gives it too or
//    reports the failure and accepts nothing;
//  - a valid file saved again is the writer's file byte for byte (585 bytes, the
//    comments of the record table), and that file loads to the same values and saves
//    to the same bytes.
// Any disagreement prints what differs and aborts, which libFuzzer keeps as a finding.
//
// Half of the mutations are libFuzzer's own byte mutations; the other half work on the
// lines of the file (a value field, a record number, a line ending, a line cut, dropped
// or doubled), so that nearly valid files, where the value checks are, stay common.
#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "preset_reference.h"
#include "presets/preset_format.h"

namespace {

// Hands out the content `piece` bytes per read, and fails once `failAt` bytes have
// gone (never when failAt is negative).
class PieceDevice : public QIODevice {
 public:
  PieceDevice(const QByteArray& content, qint64 piece, qint64 failAt)
      : content_(content), piece_(piece), failAt_(failAt) {
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  bool isSequential() const override { return true; }

 protected:
  qint64 readData(char* data, qint64 max) override {
    if (failAt_ >= 0 && served_ >= failAt_) {
      setErrorString(QStringLiteral("Input/output error"));
      return -1;
    }
    qint64 n = std::min({max, piece_, qint64(content_.size()) - served_});
    if (failAt_ >= 0) n = std::min(n, failAt_ - served_);
    std::memcpy(data, content_.constData() + served_, size_t(n));
    served_ += n;
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray content_;
  qint64 piece_;
  qint64 failAt_;
  qint64 served_ = 0;
};

std::string printable(std::string_view bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      s += char(c);
    } else {
      char e[8];
      std::snprintf(e, sizeof e, "\\x%02x", c);
      s += e;
    }
  }
  return s;
}

[[noreturn]] void finding(const char* what, std::string_view input) {
  std::fprintf(stderr, "\nPRESET READER FINDING: %s\ninput (%zu bytes): \"%s\"\n", what,
               input.size(), printable(input.substr(0, 2000)).c_str());
  std::abort();
}

presets::PresetFault faultOf(reference::Fault f) {
  switch (f) {
    case reference::Fault::None:
      return presets::PresetFault::None;
    case reference::Fault::RecordNumber:
      return presets::PresetFault::RecordNumber;
    case reference::Fault::MissingLine:
      return presets::PresetFault::MissingLine;
    case reference::Fault::Value:
      return presets::PresetFault::Value;
    case reference::Fault::LineTooLong:
      return presets::PresetFault::LineTooLong;
  }
  std::abort();
}

bool far(long long v) { return v <= -reference::kFar || v >= reference::kFar; }

bool same(const presets::PresetCheck& a, const presets::PresetCheck& b) {
  if (a.numbersOk != b.numbersOk || a.accepted != b.accepted || a.fault != b.fault ||
      a.faultLine != b.faultLine || a.faultValue != b.faultValue)
    return false;
  for (int i = 0; i < a.accepted; ++i)
    if (a.values[i] != b.values[i]) return false;
  return true;
}

presets::PresetCheck readThrough(QIODevice& device, bool* failed = nullptr) {
  const presets::PresetLines lines = presets::readPresetLines(device);
  if (failed) *failed = lines.readError;
  return presets::checkPreset(lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const QByteArray bytes(input.data(), qsizetype(size));

  const presets::PresetCheck real = presets::checkPreset(presets::readPresetLines(bytes));
  const reference::Verdict expected = reference::judge(input);
  if (real.numbersOk != expected.numbersOk) finding("number check differs", input);
  if (real.accepted != expected.accepted) finding("records accepted differ", input);
  for (int i = 0; i < real.accepted; ++i)
    if (real.values[i] != expected.values[i]) finding("a record's value differs", input);
  if (real.valid() != (expected.accepted == reference::kRecords)) finding("verdict differs", input);
  if (real.fault != faultOf(expected.fault)) finding("the kind of fault differs", input);
  if (real.faultLine != expected.faultLine) finding("the line at fault differs", input);
  if (far(expected.faultValue) ? !far(real.faultValue) : real.faultValue != expected.faultValue)
    finding("the value at fault differs", input);

  // Bytes arriving a few at a time, and a read that fails part-way.
  const qint64 piece = 1 + qint64(size % 13);
  PieceDevice pieces(bytes, piece, -1);
  if (!same(readThrough(pieces), real)) finding("piecewise reading differs", input);
  PieceDevice failing(bytes, piece, qint64(size / 2));
  bool failed = false;
  const presets::PresetCheck cut = readThrough(failing, &failed);
  if (failed ? (cut.numbersOk || cut.accepted != 0 || cut.fault != presets::PresetFault::ReadError)
             : !same(cut, real))
    finding("a failed read was not reported as a failure", input);

  if (!real.valid()) return 0;

  // Load -> save -> load -> save.
  const QByteArray saved = presets::presetText(real.values);
  const std::string written = reference::write(expected.values);
  if (std::string_view(saved.constData(), size_t(saved.size())) != written)
    finding("the saved file is not the format's file", input);
  const presets::PresetCheck again = presets::checkPreset(presets::readPresetLines(saved));
  if (!again.valid() || !same(again, real)) finding("the saved file loads differently", input);
  if (presets::presetText(again.values) != saved) finding("saving twice differs", input);
  return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  std::minstd_rand random(seed);
  auto below = [&](size_t n) { return n == 0 ? 0 : size_t(random() % n); };
  if (size == 0 || below(2) == 0) return LLVMFuzzerMutate(data, size, maxSize);

  std::string file(reinterpret_cast<const char*>(data), size);
  std::vector<size_t> starts{0};
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] != '\r') continue;
    if (i + 1 < file.size() && file[i + 1] == '\n') ++i;
    if (i + 1 < file.size()) starts.push_back(i + 1);
  }
  const size_t line = below(starts.size());
  const size_t start = starts[line];
  size_t end = file.find('\r', start);
  if (end == std::string::npos) end = file.size();
  size_t next = end;
  if (next < file.size()) next += next + 1 < file.size() && file[next + 1] == '\n' ? 2 : 1;

  static const char* const kValues[] = {
      "000", "005", "010", "020", "040", "039", "160", "161", "250", "251", "255", "256",
      "-1",  "-12", "-0",  "-.5", "2.5", "3.5", ".5",  ".6",  "0.5", "1.5", "abc", " 5 ",
      "\t7", "+7",  "1e3", "0x1", "9",   "",    "004", "002", "006", "007", "021", "011"};
  static const char* const kNumbers[] = {"01", "1:", "1",  "+1", "01.0", "1.", " 1",
                                         "0",  "99", "26", "27", "25",   "-1", "\xef\xbb\xbf\x30"};
  static const char* const kEnds[] = {"\r\n", "\r", "\n", "", "\r\n\n", "\r\r\n"};
  switch (below(5)) {
    case 0: {  // the value field
      const size_t at = std::min(start + 3, end);
      const size_t n = std::min<size_t>(3, end - at);
      file.replace(at, n, kValues[below(std::size(kValues))]);
      break;
    }
    case 1: {  // the record number
      const size_t n = std::min<size_t>(2, end - start);
      const std::string own = (line < 9 ? "0" : "") + std::to_string(line + 1);
      file.replace(start, n, below(2) ? own : std::string(kNumbers[below(std::size(kNumbers))]));
      break;
    }
    case 2:  // the line's end
      file.replace(end, next - end, kEnds[below(std::size(kEnds))]);
      break;
    case 3: {  // cut the line short
      const size_t cut = start + below(end - start + 1);
      file.erase(cut, end - cut);
      break;
    }
    default:  // drop the line, or write it twice
      if (below(2))
        file.erase(start, next - start);
      else
        file.insert(start, file.substr(start, next - start));
      break;
  }
  if (file.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
  std::memcpy(data, file.data(), file.size());
  return file.size();
}
