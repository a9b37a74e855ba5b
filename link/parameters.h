#pragma once
// The processor's parameters by name, and the values of the system command. Code
// speaks of a parameter by these names; the catalogue says what each one is.
#include <cstdint>

namespace wire {

namespace param {
// Parameter numbers 1..38; the wire code of each is its number minus 1.
enum Number : uint8_t {
  SystemCommand = 1,
  MusicVolume,
  MicVolume,
  CenterVolume,
  SurroundVolume,
  SubwoofVolume,
  AutoLevel,
  MusicPitch,
  MusicVocal,
  MusicSelect,
  SurroundMode,
  MusicBalance,
  SubwoofLpf,
  MaxMusicVolume,
  FeedbackMode,
  MicNoiseGate,
  SingSubwoofVolume,
  MaxMicVolume,
  EffectLevel,
  EchoLevel,
  ReverbLevel,
  EchoRepat,
  EchoDelayL,
  EchoDelayR,
  ReverbDelay,
  MusicEQ100Hz,
  MusicEQ330Hz,
  MusicEQ1kHz,
  MusicEQ3k3Hz,
  MusicEQ10kHz,
  MicEQ100Hz,
  MicEQ300Hz,
  MicEQ900Hz,
  MicEQ2k7Hz,
  MicEQ8kHz,
  EffectModeRecall,
  EffectModeStore,
  StoreInitialValues,
};
static_assert(StoreInitialValues == 38);
}  // namespace param

// The wire code of a parameter.
constexpr uint8_t codeOf(param::Number number) { return static_cast<uint8_t>(number - 1); }

// Each volume and the limit that holds it: the processor keeps the volume at or below
// the limit, and the panel's volume slider ends there.
struct VolumeLimit {
  param::Number volume;
  param::Number limit;
};
inline constexpr VolumeLimit kVolumeLimits[] = {{param::MusicVolume, param::MaxMusicVolume},
                                                {param::MicVolume, param::MaxMicVolume}};

// The processor's report after a connect, a reset or a recall ends with this code.
constexpr uint8_t kEndOfReportCode = codeOf(param::MicEQ8kHz);

namespace command {
// Values of the system command (parameter 1).
enum Value : uint8_t {
  GoOffline = 0,
  ConnectFiveChannel = 1,  // connect carries the model variant
  ConnectStereo = 2,
  MuteToggle = 10,
  Reset = 11,
  // Sent only by a zq-hub toward a panel on its line, never by the processor, and
  // taken only on such a line: the processor has no frame for "sound on again", nor
  // one that says a report asked for by another client begins.
  HubSoundOn = 0x8A,
  HubReportBegins = 0x8B,
  // The hub has the panel's command in flight and waits for the processor (a mute it
  // first makes sure of, a line far away): nothing need go again yet.
  HubCommandWaits = 0x8C,
};
}  // namespace command

}  // namespace wire
