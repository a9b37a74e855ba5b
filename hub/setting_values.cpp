/*
 * Turns setting bytes into the API's JSON and client requests back into bytes. A byte below 0
 * stands for a value not known yet, and the setting's number is the index into the values.
 * Reading, stepping and the catalogue share displayNumber and orderedBytes, so a number shown to a
 * client is also the number it can send back. requestedByte checks the form of a request first,
 * then finds the byte, and last holds it against a volume's limit; it sends nothing itself.
 */
#include "hub/setting_values.h"

#include <QJsonArray>
#include <algorithm>

#include "hub/setting_labels.h"
#include "link/parameters.h"

namespace hub {
namespace {

using wire::Format;
using wire::Kind;
using wire::Parameter;

bool isSelector(const Parameter& p) { return p.kind == Kind::Selector; }

// The limit that holds a volume, when `p` is one, with its current byte.
std::optional<std::pair<const Parameter*, int>> limitOf(const Parameter& p,
                                                        const Processor::Values& values) {
  // A limit whose own byte is still unknown (below 0) does not hold the volume, so the request is
  // then checked against the setting's range alone.
  for (const wire::VolumeLimit& l : wire::kVolumeLimits)
    if (p.number == l.volume && values[l.limit] >= 0)
      return std::pair{wire::byNumber(l.limit), values[l.limit]};
  return std::nullopt;
}

ApiError outOfRange(const Parameter& p, wire::Model model, Language language) {
  return apiError(QStringLiteral("value_out_of_range"), language,
                  {wire::settingName(p), wire::acceptedValues(p, model)});
}

}  // namespace

// Decibel and balance bytes are centred on 10: byte 13 shows as 3, byte 0 as -10. Other formats
// show the byte itself.
int displayNumber(const Parameter& p, int b) {
  switch (p.format) {
    case Format::DecibelText:
    case Format::BalanceText:
      return b - 10;
    default:
      return b;
  }
}

// Selector bytes come in button order, other bytes by rising display number. A step moves by
// position in this list, so its order decides what "up" means.
QList<int> orderedBytes(const Parameter& p) {
  QList<int> bytes;
  if (isSelector(p)) {
    for (int i = 0; i < 16; ++i) {
      const int b = wire::buttonValue(p, i);
      // The first button without a sendable byte in range ends the list; 16 is only the upper
      // bound of the search. Below, a byte shared by two buttons is kept once, so that a step
      // cannot stall on it.
      if (b < p.minByte || b > p.maxByte || !wire::sendable(p, b)) break;
      if (!bytes.contains(b)) bytes << b;
    }
    return bytes;
  }
  for (int b = p.minByte; b <= p.maxByte; ++b)
    if (wire::sendable(p, b)) bytes << b;
  std::sort(bytes.begin(), bytes.end(),
            [&p](int a, int b) { return displayNumber(p, a) < displayNumber(p, b); });
  return bytes;
}

QJsonObject settingJson(const Parameter& p, int b, wire::Model model) {
  // The three keys stay present with nulls, so a client can tell an unknown value from a missing
  // setting.
  if (b < 0)
    return {{QStringLiteral("value"), QJsonValue()},
            {QStringLiteral("text"), QJsonValue()},
            {QStringLiteral("byte"), QJsonValue()}};
  const QString text = wire::valueText(p, b, model);
  return {
      {QStringLiteral("value"), isSelector(p) ? QJsonValue(text) : QJsonValue(displayNumber(p, b))},
      {QStringLiteral("text"), text},
      {QStringLiteral("byte"), b}};
}

QJsonObject settingsJson(const Processor::Values& values, std::optional<bool> muted,
                         wire::Model model) {
  QJsonObject o;
  for (const Parameter& p : wire::catalogue())
    if (wire::isSetting(p) && wire::availableOn(p, model))
      o.insert(wire::settingName(p), settingJson(p, values[p.number], model));
  // Mute is not read from the values by number; it comes in separately and is null while unknown.
  o.insert(QStringLiteral("Mute"), muted ? QJsonValue(*muted) : QJsonValue());
  return o;
}

// Exactly one of the result's two members is set: the byte, or the error.
ValueRequest requestedByte(const Parameter& p, const QJsonValue& request,
                           const Processor::Values& values, wire::Model model, Language language) {
  const QString name = wire::settingName(p);
  auto invalid = [&](const QString& what) {
    return ValueRequest{std::nullopt,
                        apiError(QStringLiteral("invalid_value"), language, {name, what})};
  };
  auto badBody = [&](const QString& what) {
    return ValueRequest{std::nullopt, apiError(QStringLiteral("invalid_body"), language, {what})};
  };
  const QString forms =
      QStringLiteral("{\"value\": …}, {\"text\": …}, {\"byte\": …} or {\"step\": …}");
  if (!request.isObject()) return badBody(forms);
  // Exactly one form: a value given two ways would leave it to chance which one counts.
  int given = 0;
  for (const QString& key : request.toObject().keys()) {
    if (key == QLatin1String("value") || key == QLatin1String("text") ||
        key == QLatin1String("byte") || key == QLatin1String("step"))
      ++given;
    else
      return badBody(QStringLiteral("\"%1\" is not one of value, text, byte, step").arg(key));
  }
  if (given != 1) return badBody(QStringLiteral("exactly one of ") + forms);
  const QJsonObject o = request.toObject();
  std::optional<int> byte;
  const QList<int> bytes = orderedBytes(p);
  const auto limit = limitOf(p, values);
  if (o.contains(QStringLiteral("step"))) {
    const QJsonValue step = o.value(QStringLiteral("step"));
    // toInt() gives 0 for a fraction or a number beyond int, so the comparison refuses both 2.5
    // and 1e10 while a real 0 passes.
    if (!step.isDouble() || step.toDouble() != step.toInt())
      return invalid(QStringLiteral("a step is a whole number"));
    const int current = values[p.number];
    const qsizetype at = bytes.indexOf(current);
    // An unknown current value is not in the list, and a step has nothing to start from. Past this
    // line the list has at least one entry, which the clamp below needs.
    if (at < 0) return {std::nullopt, apiError(QStringLiteral("device_offline"), language)};
    // A step beyond either end lands on the end. With bytes 0, 1, 2 and so on, a limit of 30 and a
    // current 28, a step of 5 aims at 33 and is walked back to 30.
    qsizetype to = std::clamp<qsizetype>(at + step.toInt(), 0, bytes.size() - 1);
    // A step up stops at the volume's limit (one already above it stays where it is).
    while (limit && to > at && bytes[to] > limit->second) --to;
    byte = bytes[to];
  } else if (o.contains(QStringLiteral("byte"))) {
    const QJsonValue v = o.value(QStringLiteral("byte"));
    if (!v.isDouble() || v.toDouble() != v.toInt())
      return invalid(QStringLiteral("a byte is 0 .. 255"));
    const auto b = wire::parseRawValue(p, QString::number(v.toInt()));
    if (!b)
      return {std::nullopt, apiError(QStringLiteral("value_out_of_range"), language,
                                     {name, wire::acceptedBytes(p)})};
    byte = b;
  } else {
    const bool asText = o.contains(QStringLiteral("text"));
    const QJsonValue v = o.value(asText ? QStringLiteral("text") : QStringLiteral("value"));
    if (asText && !v.isString()) return invalid(QStringLiteral("a text is a string"));
    // A number for a selector matches neither branch and is refused as an invalid form, because a
    // selector's value is its text.
    if (v.isDouble() && !isSelector(p)) {
      if (v.toDouble() != v.toInt()) return invalid(QStringLiteral("a value is a whole number"));
      // Looks the byte up by its display number: 3 on a decibel setting finds byte 13. Without a
      // match the byte stays empty and is answered as out of range below.
      for (int b : bytes)
        if (displayNumber(p, b) == v.toInt()) byte = b;
    } else if (v.isString()) {
      byte = wire::parseValue(p, v.toString(), model);
    } else {
      return invalid(forms);
    }
    if (!byte) return {std::nullopt, outOfRange(p, model, language)};
  }
  // Steps are exempt because they were held at the limit above. A volume at 35 under a limit of 30
  // could otherwise not be stepped down to 34.
  if (limit && *byte > limit->second && !o.contains(QStringLiteral("step")))
    return {std::nullopt, apiError(QStringLiteral("above_limit"), language,
                                   {name, wire::valueText(*limit->first, limit->second, model)})};
  return {byte, std::nullopt};
}

QJsonObject catalogueJson() {
  QJsonArray settings;
  for (const Parameter& p : wire::catalogue()) {
    if (!wire::isSetting(p)) continue;
    QJsonArray values;
    for (int b : orderedBytes(p)) {
      QJsonObject v{{QStringLiteral("byte"), b}};
      // The texts of the music inputs differ by model; the rest are the same for both.
      const QString stereo = wire::valueText(p, b, wire::Model::Stereo);
      const QString five = wire::valueText(p, b, wire::Model::FiveChannel);
      v.insert(QStringLiteral("text"), stereo);
      // The second text is present only where it differs, so a client falls back to "text" without
      // it.
      if (five != stereo) v.insert(QStringLiteral("textZq4"), five);
      if (!isSelector(p)) v.insert(QStringLiteral("value"), displayNumber(p, b));
      values.append(v);
    }
    QJsonArray models{wire::modelName(wire::Model::FiveChannel)};
    if (wire::availableOn(p, wire::Model::Stereo))
      models.append(wire::modelName(wire::Model::Stereo));
    QJsonObject s{{QStringLiteral("name"), wire::settingName(p)},
                  {QStringLiteral("number"), p.number},
                  {QStringLiteral("kind"),
                   isSelector(p) ? QStringLiteral("selector") : QStringLiteral("continuous")},
                  {QStringLiteral("models"), models},
                  {QStringLiteral("accepted"), wire::acceptedValues(p, wire::Model::Stereo)},
                  {QStringLiteral("acceptedBytes"), wire::acceptedBytes(p)},
                  {QStringLiteral("preset"), p.preset},
                  {QStringLiteral("values"), values}};
    s.insert(QStringLiteral("label"), settingLabel(wire::settingName(p)));
    s.insert(QStringLiteral("caption"), settingCaption(wire::settingName(p)));
    s.insert(QStringLiteral("group"), settingGroup(wire::settingName(p)));
    // The limit's number is looked up and dereferenced unchecked, so each entry of the table must
    // name a parameter in the catalogue.
    for (const wire::VolumeLimit& l : wire::kVolumeLimits)
      if (p.number == l.volume)
        s.insert(QStringLiteral("limitedBy"), wire::settingName(*wire::byNumber(l.limit)));
    settings.append(s);
  }
  return {{QStringLiteral("settings"), settings},
          {QStringLiteral("groups"), settingGroups()},
          {QStringLiteral("muteLabel"), settingLabel(QStringLiteral("Mute"))},
          {QStringLiteral("muteCaption"), settingCaption(QStringLiteral("Mute"))},
          {QStringLiteral("mute"), QStringLiteral("PUT /devices/{id}/mute {\"on\": true|false}")},
          {QStringLiteral("effectModes"), QJsonArray{1, 2, 3, 4, 5}}};
}

}  // namespace hub
