#pragma once
// The processor's settings: parameters 2 to 35 of the catalogue, held by wire code
// (1 to 34), with the values they leave the factory with.
#include <QString>
#include <array>
#include <cstdint>

#include "link/catalogue.h"
#include "link/setting_text.h"

namespace vproc {

// Values of the settings, indexed by wire code 1..34 (index 0 is unused).
using Settings = std::array<uint8_t, 35>;
constexpr int kFirstSetting = 1;
constexpr int kLastSetting = 34;

constexpr int kEffectModes = 5;
using EffectModes = std::array<Settings, kEffectModes>;

// The catalogue entry of the setting with this wire code; nullptr for a wire code that
// is no setting (0, 35..255).
const wire::Parameter* settingInfo(int code);
// The name of a setting on the console and in the stored values file: the control's
// name, or for the surround mode option pair "SurroundMode".
QString settingName(int code);
// The wire code of a setting given by that name (any case), or -1.
int settingByName(const QString& name);
// Whether the model has the setting: the stereo model has no centre or surround
// channels, so no centre or surround volume and no surround mode.
bool hasSetting(wire::Model model, int code);

// The settings as they leave the factory.
Settings factorySettings();
// The five effect modes as they leave the factory.
EffectModes factoryEffectModes();

}  // namespace vproc
