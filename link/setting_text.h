#pragma once
// The settings by name and their values as text: the names a setting goes by outside
// the window, the captions of the selector buttons, and the one mapping between a
// value byte and the text the panel shows for it, read both ways. The panel's button
// captions and the command-line tool's printing and parsing all come from here, so
// the two can never disagree.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>

#include "link/catalogue.h"

namespace wire {

// The processor models; the number is the value of the connect command.
enum class Model : uint8_t { FiveChannel = 1, Stereo = 2 };

// "zq-4" and "zq-5100" (any case); nothing for another name.
std::optional<Model> modelFromName(QStringView name);
QString modelName(Model model);  // "zq-4", "zq-5100"

// A setting is a parameter that has a value of its own (2..35): not a command.
bool isSetting(const Parameter& p);
// The centre and surround volumes and the surround mode belong to the five-channel
// model; the stereo model's panel never sends them.
bool availableOn(const Parameter& p, Model model);

// The name of a setting: the name of its control, and "SurroundMode" for the surround
// mode, which is set by the two option buttons SurroundMode1 and SurroundMode2.
QString settingName(const Parameter& p);
// The setting of that name, in any case; nullptr for another name or a command.
const Parameter* bySettingName(QStringView name);

// The captions of a selector's buttons, by index. The centre key of MusicPitch shows
// a picture instead, so its caption is empty. The music inputs depend on the model.
QStringList buttonCaptions(const Parameter& p, Model model);
// The value byte a selector's button sends (MusicSelect's Auto, index 4, sends 5).
int buttonValue(const Parameter& p, int index);

// Whether the panel can send this byte for the parameter.
bool sendable(const Parameter& p, int valueByte);

// The text the panel shows for a value byte of a setting: the display label's text for
// a slider or a spin button, the caption of the selected button for a selector ("0"
// for the unshifted key). A music input report keeps its lowest three bits; with the
// Auto bit set it reads "Auto". A byte the panel cannot show reads as its number.
QString valueText(const Parameter& p, int valueByte, Model model);

// The byte whose text is `text` (any case, blanks around ignored; a number may leave
// out its unit, "+3" or "100" for "+3dB" and "100Hz", and a positive gain its sign),
// among the bytes the panel can send; nothing when no such byte exists.
std::optional<int> parseValue(const Parameter& p, QStringView text, Model model);
// A raw byte as decimal digits, accepted only when the panel can send it.
std::optional<int> parseRawValue(const Parameter& p, QStringView text);

// What parseValue accepts, for messages: "-10dB .. +10dB", "DIG, CD, BGM, DVD, Auto".
QString acceptedValues(const Parameter& p, Model model);
// What parseRawValue accepts: "0 .. 62", "0 .. 3, 5".
QString acceptedBytes(const Parameter& p);

}  // namespace wire
