#include "vproc/settings.h"

namespace vproc {

const wire::Parameter* settingInfo(int code) {
  if (code < kFirstSetting || code > kLastSetting) return nullptr;
  return wire::byWireCode(code);
}

QString settingName(int code) {
  const wire::Parameter* p = settingInfo(code);
  return p ? wire::settingName(*p) : QString();
}

int settingByName(const QString& name) {
  const wire::Parameter* p = wire::bySettingName(name);
  return p && settingInfo(p->wireCode()) ? p->wireCode() : -1;
}

bool hasSetting(wire::Model model, int code) {
  const wire::Parameter* p = settingInfo(code);
  return p && wire::availableOn(*p, model);
}

Settings factorySettings() {
  Settings s{};
  s[1] = 30;                                 // MusicVolume
  s[2] = 30;                                 // MicVolume
  s[3] = 10;                                 // CenterVolume
  s[4] = 10;                                 // SurroundVolume
  s[5] = 10;                                 // SubwoofVolume
  s[6] = 0;                                  // AutoLevel off
  s[7] = 5;                                  // MusicPitch: unshifted key
  s[8] = 0;                                  // MusicVocal L+R
  s[9] = 5;                                  // MusicSelect: automatic
  s[10] = 0;                                 // SurroundMode L/R
  s[11] = 10;                                // MusicBalance centre
  s[12] = 100;                               // SubwoofLpf 100 Hz
  s[13] = 62;                                // MaxMusicVolume
  s[14] = 0;                                 // FeedbackMode off
  s[15] = 20;                                // MicNoiseGate
  s[16] = 0;                                 // SingSubwoofVolume
  s[17] = 42;                                // MaxMicVolume
  for (int c = 18; c <= 21; ++c) s[c] = 20;  // effect, echo, reverb level, echo repeat
  s[22] = 180;                               // EchoDelayL
  s[23] = 180;                               // EchoDelayR
  s[24] = 20;                                // ReverbDelay
  for (int c = 25; c <= 34; ++c) s[c] = 10;  // equalisers flat
  return s;
}

EffectModes factoryEffectModes() {
  // Five karaoke effects that differ in their echo and reverb.
  EffectModes m;
  m.fill(factorySettings());
  // 1: the factory settings. 2: hall.
  m[1][20] = 30;
  m[1][24] = 32;
  m[1][19] = 12;
  // 3: long echo.
  m[2][19] = 32;
  m[2][21] = 28;
  m[2][22] = 230;
  m[2][23] = 240;
  // 4: speech, almost dry.
  m[3][18] = 6;
  m[3][19] = 4;
  m[3][20] = 4;
  m[3][21] = 4;
  // 5: stage.
  m[4][18] = 30;
  m[4][19] = 26;
  m[4][20] = 24;
  m[4][22] = 150;
  m[4][23] = 200;
  return m;
}

}  // namespace vproc
