/*
 * Looks settings up in the catalogue by wire code or name, and builds the tables of factory
 * values. The lookups pass through settingInfo, which admits wire codes 1 to 34. The tables are
 * filled through at(), which turns a parameter number into the wire code that indexes the array.
 */
#include "vproc/settings.h"

#include "link/parameters.h"

namespace vproc {

const wire::Parameter* settingInfo(int code) {
  if (code < kFirstSetting || code > kLastSetting) return nullptr;
  return wire::byWireCode(code);
}

QString settingName(int code) {
  const wire::Parameter* p = settingInfo(code);
  return p ? wire::settingName(*p) : QString();
}

// A name the catalogue knows but whose wire code lies outside 1 to 34 gives -1 too, so a result
// that is not negative can index Settings.
int settingByName(const QString& name) {
  const wire::Parameter* p = wire::bySettingName(name);
  return p && settingInfo(p->wireCode()) ? p->wireCode() : -1;
}

bool hasSetting(wire::Model model, int code) {
  const wire::Parameter* p = settingInfo(code);
  return p && wire::availableOn(*p, model);
}

namespace {

namespace param = wire::param;

// The value of a setting in a set of settings, by the setting's name.
uint8_t& at(Settings& s, param::Number number) { return s[wire::codeOf(number)]; }

}  // namespace

Settings factorySettings() {
  // The braces zero the whole array, so the unused index 0 reads as 0.
  Settings s{};
  at(s, param::MusicVolume) = 30;
  at(s, param::MicVolume) = 30;
  at(s, param::CenterVolume) = 10;
  at(s, param::SurroundVolume) = 10;
  at(s, param::SubwoofVolume) = 10;
  at(s, param::AutoLevel) = 0;      // off
  at(s, param::MusicPitch) = 5;     // unshifted key
  at(s, param::MusicVocal) = 0;     // L+R
  at(s, param::MusicSelect) = 5;    // automatic
  at(s, param::SurroundMode) = 0;   // L/R
  at(s, param::MusicBalance) = 10;  // centre
  at(s, param::SubwoofLpf) = 100;   // 100 Hz
  at(s, param::MaxMusicVolume) = 62;
  at(s, param::FeedbackMode) = 0;  // off
  at(s, param::MicNoiseGate) = 20;
  at(s, param::SingSubwoofVolume) = 0;
  at(s, param::MaxMicVolume) = 42;
  for (param::Number n : {param::EffectLevel, param::EchoLevel, param::ReverbLevel,
                          param::EchoRepat, param::ReverbDelay})
    at(s, n) = 20;
  at(s, param::EchoDelayL) = 180;
  at(s, param::EchoDelayR) = 180;
  // Runs over parameter numbers, the last included, so the bands must stay consecutive there; a
  // number put between them would be set to 10 as well.
  for (int n = param::MusicEQ100Hz; n <= param::MicEQ8kHz; ++n)  // equalisers flat
    at(s, static_cast<param::Number>(n)) = 10;
  return s;
}

EffectModes factoryEffectModes() {
  // Five karaoke effects that differ in their echo and reverb.
  EffectModes m;
  // Each mode starts as a full copy, so the lines below hold just the differences. Mode 2 is m[1];
  // m[0] stays as filled here.
  m.fill(factorySettings());
  // 1: the factory settings.
  // 2: hall.
  at(m[1], param::ReverbLevel) = 30;
  at(m[1], param::ReverbDelay) = 32;
  at(m[1], param::EchoLevel) = 12;
  // 3: long echo.
  at(m[2], param::EchoLevel) = 32;
  at(m[2], param::EchoRepat) = 28;
  at(m[2], param::EchoDelayL) = 230;
  at(m[2], param::EchoDelayR) = 240;
  // 4: speech, almost dry.
  at(m[3], param::EffectLevel) = 6;
  at(m[3], param::EchoLevel) = 4;
  at(m[3], param::ReverbLevel) = 4;
  at(m[3], param::EchoRepat) = 4;
  // 5: stage.
  at(m[4], param::EffectLevel) = 30;
  at(m[4], param::EchoLevel) = 26;
  at(m[4], param::ReverbLevel) = 24;
  at(m[4], param::EchoDelayL) = 150;
  at(m[4], param::EchoDelayR) = 200;
  return m;
}

}  // namespace vproc
