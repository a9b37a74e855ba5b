#pragma once
// The processor's 38 parameters: number, wire code, the control that sets each, the
// bytes the panel sends and accepts in reports, how the byte is derived from the
// control, how it is shown, and whether preset files carry it. Every part of the
// panel that builds, sends, decodes, stores or shows a value takes it from here.
#include <QString>
#include <array>
#include <cstdint>

namespace wire {

enum class Kind : uint8_t { Continuous, Selector, Command };

enum class Control : uint8_t { Menu, Slider, SpinButton, ButtonGroup, OptionPair };

enum class Encoding : uint8_t {
  Fixed,          // a constant of the command
  Count,          // Max - reading
  EqualiserStep,  // Max - reading; byte - 10 is the gain in dB
  BalanceStep,    // the reading itself
  Frequency,      // Min + Max - reading, in Hz
  Index,          // index of the selected button
  SpinValue,      // the spin button's value
};

enum class Format : uint8_t { None, NumberText, DecibelText, BalanceText, HzText, AutoLevelText };

struct Parameter {
  uint8_t number;    // 1..38
  const char* name;  // the control's name (or the command's)
  Kind kind;
  Control control;
  uint8_t minByte;  // bytes the panel can send
  uint8_t maxByte;
  bool reportAny;     // a processor report may carry any byte
  uint8_t reportMax;  // otherwise it is accepted for 0..reportMax
  Encoding encoding;
  Format format;
  bool preset;        // carried by preset files and the bulk download
  int16_t designMin;  // design range of the slider or spin button
  int16_t designMax;

  uint8_t wireCode() const { return static_cast<uint8_t>(number - 1); }
};

constexpr int kParameterCount = 38;

const std::array<Parameter, kParameterCount>& catalogue();
// nullptr for a number outside 1..38 or a code outside 0..37.
const Parameter* byNumber(int number);
const Parameter* byWireCode(int code);

// The five display formats.
QString numberText(int value);
QString decibelText(int offset);   // "+3dB", "-3dB", "0dB"
QString balanceText(int offset);   // "R-3", "L-3", "0"
QString hzText(int value);         // "100Hz"
QString autoLevelText(int value);  // "OFF" for 0

// The text a display label shows for value byte v of a continuous parameter. The
// balance reads as the processor reports it, with the marks: byte 0 (the "L" end at
// the top) is "L-10", 10 is "0", 20 (the "R" end) is "R-10".
QString displayText(const Parameter& p, int valueByte);

// Slider reading <-> value byte for a slider of range min..max.
int valueFromReading(const Parameter& p, int min, int max, int reading);
int readingFromValue(const Parameter& p, int min, int max, int valueByte);

// "The number a label's text begins with", for labels such as "100Hz" or "42";
// "OFF" and any text without digits give 0.
int shownNumber(const QString& labelText);

}  // namespace wire
