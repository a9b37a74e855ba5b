/*
 * Holds the fixed description of every parameter and the conversions that depend on it: from byte
 * to display text, between a control's reading and its byte, and from a label's text back to a
 * number. The table is constant and checked while compiling, so a lookup by number is plain
 * indexing. A parameter's format selects its text and its encoding selects the mapping of its
 * reading; a new value of either enum needs a look at the matching switch. The functions share no
 * changing state and can be called in any order.
 */
#include "link/catalogue.h"

#include <charconv>

namespace wire {
namespace {

using K = Kind;
using C = Control;
using E = Encoding;
using F = Format;

// number, name, kind, control, send min..max, report any, report max, encoding,
// format, preset, design min..max; one parameter a line, wider than the usual 100 columns
// clang-format off
constexpr std::array<Parameter, kParameterCount> kCatalogue{{
    {1, "system command", K::Command, C::Menu, 0, 11, true, 255, E::Fixed, F::None, false, 0, 0},
    {2, "MusicVolume", K::Continuous, C::Slider, 0, 62, false, 62, E::Count, F::NumberText, false, 0, 62},
    {3, "MicVolume", K::Continuous, C::Slider, 0, 42, false, 42, E::Count, F::NumberText, false, 0, 42},
    {4, "CenterVolume", K::Continuous, C::Slider, 0, 20, false, 20, E::Count, F::NumberText, false, 0, 20},
    {5, "SurroundVolume", K::Continuous, C::Slider, 0, 20, false, 20, E::Count, F::NumberText, false, 0, 20},
    {6, "SubwoofVolume", K::Continuous, C::Slider, 0, 20, false, 20, E::Count, F::NumberText, false, 0, 20},
    {7, "AutoLevel", K::Continuous, C::Slider, 0, 6, false, 6, E::Count, F::AutoLevelText, true, 0, 6},
    {8, "MusicPitch", K::Selector, C::ButtonGroup, 0, 10, false, 10, E::Index, F::None, true, 0, 10},
    {9, "MusicVocal", K::Selector, C::ButtonGroup, 0, 3, false, 3, E::Index, F::None, true, 0, 3},
    {10, "MusicSelect", K::Selector, C::ButtonGroup, 0, 5, true, 255, E::Index, F::None, false, 0, 4},
    {11, "surround mode", K::Selector, C::OptionPair, 0, 1, false, 1, E::Index, F::None, true, 0, 1},
    {12, "MusicBalance", K::Continuous, C::Slider, 0, 20, false, 20, E::BalanceStep, F::BalanceText, true, 0, 20},
    {13, "SubwoofLpf", K::Continuous, C::Slider, 40, 160, false, 160, E::Frequency, F::HzText, true, 40, 160},
    {14, "MaxMusicVolume", K::Continuous, C::SpinButton, 1, 62, false, 62, E::SpinValue, F::NumberText, false, 1, 62},
    {15, "FeedbackMode", K::Selector, C::ButtonGroup, 0, 3, false, 3, E::Index, F::None, true, 0, 3},
    {16, "MicNoiseGate", K::Continuous, C::Slider, 0, 40, false, 40, E::Count, F::NumberText, true, 0, 40},
    {17, "SingSubwoofVolume", K::Continuous, C::Slider, 0, 20, false, 20, E::Count, F::NumberText, true, 0, 20},
    {18, "MaxMicVolume", K::Continuous, C::SpinButton, 1, 42, false, 42, E::SpinValue, F::NumberText, false, 1, 42},
    {19, "EffectLevel", K::Continuous, C::Slider, 0, 40, false, 40, E::Count, F::NumberText, true, 0, 40},
    {20, "EchoLevel", K::Continuous, C::Slider, 0, 40, false, 40, E::Count, F::NumberText, true, 0, 40},
    {21, "ReverbLevel", K::Continuous, C::Slider, 0, 40, false, 40, E::Count, F::NumberText, true, 0, 40},
    {22, "EchoRepat", K::Continuous, C::Slider, 0, 40, false, 40, E::Count, F::NumberText, true, 0, 40},
    {23, "EchoDelayL", K::Continuous, C::Slider, 0, 250, false, 250, E::Count, F::NumberText, true, 0, 250},
    {24, "EchoDelayR", K::Continuous, C::Slider, 0, 250, false, 250, E::Count, F::NumberText, true, 0, 250},
    {25, "ReverbDelay", K::Continuous, C::Slider, 0, 40, false, 40, E::Count, F::NumberText, true, 0, 40},
    {26, "MusicEQ100Hz", K::Continuous, C::Slider, 0, 20, false, 20, E::EqualiserStep, F::DecibelText, true, 0, 20},
    {27, "MusicEQ330Hz", K::Continuous, C::Slider, 0, 20, false, 20, E::EqualiserStep, F::DecibelText, true, 0, 20},
    {28, "MusicEQ1kHz", K::Continuous, C::Slider, 0, 20, false, 20, E::EqualiserStep, F::DecibelText, true, 0, 20},
    {29, "MusicEQ3k3Hz", K::Continuous, C::Slider, 0, 20, false, 20, E::EqualiserStep, F::DecibelText, true, 0, 20},
    {30, "MusicEQ10kHz", K::Continuous, C::Slider, 0, 20, false, 20, E::EqualiserStep, F::DecibelText, true, 0, 20},
    {31, "MicEQ100Hz", K::Continuous, C::Slider, 0, 20, false, 20, E::EqualiserStep, F::DecibelText, true, 0, 20},
    {32, "MicEQ300Hz", K::Continuous, C::Slider, 0, 20, false, 20, E::EqualiserStep, F::DecibelText, true, 0, 20},
    {33, "MicEQ900Hz", K::Continuous, C::Slider, 0, 20, false, 20, E::EqualiserStep, F::DecibelText, true, 0, 20},
    {34, "MicEQ2k7Hz", K::Continuous, C::Slider, 0, 20, false, 20, E::EqualiserStep, F::DecibelText, true, 0, 20},
    {35, "MicEQ8kHz", K::Continuous, C::Slider, 0, 20, false, 20, E::EqualiserStep, F::DecibelText, true, 0, 20},
    {36, "effect-mode recall", K::Command, C::ButtonGroup, 0, 4, true, 255, E::Index, F::None, false, 0, 4},
    {37, "effect-mode store", K::Command, C::ButtonGroup, 0, 4, true, 255, E::Index, F::None, false, 0, 4},
    {38, "save-as-initial command", K::Command, C::Menu, 0, 0, true, 255, E::Fixed, F::None, false, 0, 0},
}};
// clang-format on

static_assert(
    [] {
      // Compile-time proof of what the rest relies on. Rows must be numbered 1, 2, 3 and so on
      // without gaps, or byNumber would return the wrong parameter.
      int presets = 0;
      for (int i = 0; i < kParameterCount; ++i) {
        if (kCatalogue[i].number != i + 1) return false;
        // Only commands may have a top byte above 250; a setting that goes higher stops the build
        // here.
        if (kCatalogue[i].maxByte > 250 && kCatalogue[i].kind != Kind::Command) return false;
        presets += kCatalogue[i].preset ? 1 : 0;
      }
      // Changing any row's preset flag means changing this count and the message below with it.
      return presets == 26;
    }(),
    "the catalogue is indexed by number and carries exactly 26 preset parameters");

// A number between two fixed pieces of text. The display's text is made for every
// report the processor pushes, and QString::arg's reading of its pattern was most of
// what making it cost.
QString framed(QLatin1StringView before, int number, QLatin1StringView after) {
  // Twelve characters hold the longest 32-bit int, "-2147483648", which takes 11, so the result of
  // to_chars needs no error check. It writes no terminating zero, hence the length taken from the
  // end pointer.
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const QLatin1StringView written(digits, end - digits);
  QString text;
  // Reserving the full length first lets the three appends share one allocation.
  text.reserve(before.size() + written.size() + after.size());
  return text.append(before).append(written).append(after);
}

}  // namespace

// The reference is to static data, so it and pointers to its entries stay valid for the whole run.
const std::array<Parameter, kParameterCount>& catalogue() { return kCatalogue; }

// Numbers start at 1 and the array at 0. Anything outside 1 to kParameterCount, 0 included, gives
// null, which callers must be ready for.
const Parameter* byNumber(int number) {
  if (number < 1 || number > kParameterCount) return nullptr;
  return &kCatalogue[number - 1];
}

// Wire codes are one below the parameter numbers: code 0 is number 1 and code 37 is number 38.
// Code -1 becomes 0 and so gives null.
const Parameter* byWireCode(int code) { return byNumber(code + 1); }

QString numberText(int value) { return QString::number(value); }

// Takes the offset from the centre, not the byte. The sign comes from the fixed text because
// to_chars writes no plus, so a negative offset is negated first: -3 gives "-3dB". Zero carries no
// sign.
QString decibelText(int offset) {
  if (offset > 0) return framed(QLatin1StringView("+"), offset, QLatin1StringView("dB"));
  if (offset < 0) return framed(QLatin1StringView("-"), -offset, QLatin1StringView("dB"));
  return QStringLiteral("0dB");
}

// The dash separates side and amount and is not a minus: 3 gives "R-3", -3 gives "L-3", and the
// centre is a bare "0".
QString balanceText(int offset) {
  if (offset > 0) return framed(QLatin1StringView("R-"), offset, {});
  if (offset < 0) return framed(QLatin1StringView("L-"), -offset, {});
  return QStringLiteral("0");
}

QString hzText(int value) { return framed({}, value, QLatin1StringView("Hz")); }

QString autoLevelText(int value) {
  return value == 0 ? QStringLiteral("OFF") : QString::number(value);
}

QString displayText(const Parameter& p, int v) {
  switch (p.format) {
    case Format::NumberText:
      return numberText(v);
    case Format::DecibelText:
      // The byte's centre is 10, so 0 to 20 reads as -10dB to +10dB: byte 13 gives "+3dB" and byte
      // 10 gives "0dB". The balance below uses the same centre.
      return decibelText(v - 10);
    case Format::BalanceText:
      return balanceText(v - 10);
    case Format::HzText:
      return hzText(v);
    case Format::AutoLevelText:
      return autoLevelText(v);
    // In the table this covers the selectors and commands, which get an empty string here.
    case Format::None:
      break;
  }
  return {};
}

// Most controls read the opposite way round from the byte, so the reading is mirrored: with a
// maximum of 62, reading 0 is byte 62 and reading 62 is byte 0. Nothing is clamped, so the caller
// must pass a reading within the control's range.
int valueFromReading(const Parameter& p, int min, int max, int reading) {
  switch (p.encoding) {
    case Encoding::Frequency:
      // A range that does not start at 0 has to be mirrored about both ends: for 40 to 160,
      // reading 50 gives 150 and reading 160 gives 40, where max - reading would give 0.
      return min + max - reading;
    case Encoding::BalanceStep:
      // The balance is not mirrored; its reading is the byte.
      return reading;
    default:
      return max - reading;
  }
}

// Byte 150 in the range 40 to 160 returns to reading 50. An encoding added to valueFromReading
// that does not undo itself when applied twice would need its own case here.
int readingFromValue(const Parameter& p, int min, int max, int valueByte) {
  // The same mapping read backwards: each one is its own inverse.
  return valueFromReading(p, min, max, valueByte);
}

// Reads an optional sign and the digits right after it, and ignores the rest: "+3dB" gives 3 and
// "100Hz" gives 100. Text without a leading number, such as "OFF" or an empty label, gives 0.
int shownNumber(const QString& labelText) {
  const QString text = labelText.trimmed();
  int value = 0;
  int i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
    negative = text[i] == QLatin1Char('-');
    ++i;
  }
  // isDigit also accepts the digits of other scripts, for which subtracting '0' would give
  // nonsense; the test against 128 keeps to ASCII.
  for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
    value = value * 10 + (text[i].unicode() - '0');
    // Stops long before an int could overflow: value is at most 100000 before each multiplication,
    // so it never passes 1000009. A longer number is cut short, so "12345678" yields 123456.
    if (value > 100000) break;
  }
  return negative ? -value : value;
}

}  // namespace wire
