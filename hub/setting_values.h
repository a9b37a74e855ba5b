#pragma once
// Settings in the API's JSON, by the names and texts zq-ctl uses: each value as the
// display shows it (a number for a slider or a spin button: dB, Hz, the balance from
// -10, left, to +10, right; the caption for a selector), its text and its byte; and a
// client's request for a value read back into a byte.
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

#include "hub/errors.h"
#include "hub/processor.h"
#include "link/catalogue.h"
#include "link/setting_text.h"

namespace hub {

// The number a continuous setting's display shows for a byte.
int displayNumber(const wire::Parameter& p, int valueByte);
// {"value": .., "text": .., "byte": ..}; nulls for a value not known yet.
QJsonObject settingJson(const wire::Parameter& p, int valueByte, wire::Model model);
// Every setting of the model, and "Mute", by name.
QJsonObject settingsJson(const Processor::Values& values, std::optional<bool> muted,
                         wire::Model model);
// The bytes the panel can send for a setting, in the order of their display: for a step.
QList<int> orderedBytes(const wire::Parameter& p);

// A request for a value: {"value": 30}, {"value": "+3dB"}, {"text": "CD"}, {"byte": 12} or
// {"step": 1} (from `current`, held at either end and at a volume's limit), checked
// against the range and the volume limits of `values`. The byte, or the error.
struct ValueRequest {
  std::optional<int> byte;
  std::optional<ApiError> error;
};
ValueRequest requestedByte(const wire::Parameter& p, const QJsonValue& request,
                           const Processor::Values& values, wire::Model model, Language language);

// The catalogue: every setting's name, number, kind, bytes, texts and display values.
QJsonObject catalogueJson();

}  // namespace hub
