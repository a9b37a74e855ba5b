/*
 * Builds the JSON objects zq-ctl prints and turns them into text. A setting goes from its reported
 * byte through the catalogue's text to a number or string, with negative bytes standing for
 * nothing reported. A result starts from the head, takes the command's own fields and ends with
 * the outcome read from the status and the console. Nothing is kept between calls.
 */
#include "ctl/json_form.h"

#include <QJsonDocument>

namespace ctl::json {

QJsonObject head(const QString& command) {
  // An empty command becomes null, as when the command line could not be parsed.
  return {{QStringLiteral("version"), kVersion},
          {QStringLiteral("command"), command.isEmpty() ? QJsonValue() : QJsonValue(command)}};
}

bool numeric(const wire::Parameter& p) {
  // The formats whose text is a number, with or without a unit ("OFF" is AutoLevel's
  // 0); a balance ("L-3") and a selector's caption are text.
  switch (p.format) {
    case wire::Format::NumberText:
    case wire::Format::DecibelText:
    case wire::Format::HzText:
    case wire::Format::AutoLevelText:
      return true;
    case wire::Format::BalanceText:
    case wire::Format::None:
      break;
  }
  return false;
}

QJsonValue value(const wire::Parameter& p, int valueByte, wire::Model model) {
  if (valueByte < 0) return QJsonValue();
  const QString text = wire::valueText(p, valueByte, model);
  // The number is read back from the shown text, so value and text cannot disagree.
  if (numeric(p)) return wire::shownNumber(text);
  return text;
}

QJsonObject setting(const wire::Parameter& p, int valueByte, wire::Model model) {
  // The same test as in value(), so value, text and byte turn null together.
  const bool known = valueByte >= 0;
  return {{QStringLiteral("name"), wire::settingName(p)},
          {QStringLiteral("value"), value(p, valueByte, model)},
          {QStringLiteral("text"),
           known ? QJsonValue(wire::valueText(p, valueByte, model)) : QJsonValue()},
          {QStringLiteral("byte"), known ? QJsonValue(valueByte) : QJsonValue()}};
}

QJsonObject port(int com, const QString& device) {
  if (com > 0) return {{QStringLiteral("com"), com}, {QStringLiteral("device"), device}};
  // Reached only without a port number; "://" tells a network address from a device path.
  if (device.contains(QStringLiteral("://"))) return {{QStringLiteral("address"), device}};
  return {{QStringLiteral("device"), device}};
}

QJsonObject reason(const QString& code, const QString& message) {
  return {{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
}

QJsonObject reason(const Failure& failure) { return reason(failure.code, failure.message); }

QString line(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject result(const QString& command, wire::Model model, int status, const Console& console,
                   const QJsonObject& fields) {
  QJsonObject o = head(command);
  o.insert(QStringLiteral("model"), wire::modelName(model));
  // Inserting replaces an equal key: a field may override the head or model, but not the ok and
  // status set below.
  for (auto i = fields.begin(); i != fields.end(); ++i) o.insert(i.key(), i.value());
  o.insert(QStringLiteral("ok"), status == kDone);
  o.insert(QStringLiteral("status"), status);
  // A failing status alone gives no error key; the console must also have recorded a failure.
  if (status != kDone && console.firstFailure())
    o.insert(QStringLiteral("error"), reason(*console.firstFailure()));
  return o;
}

}  // namespace ctl::json
