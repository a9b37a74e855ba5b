#include "hub/mqtt_discovery.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <numeric>

#include "hub/mqtt_topics.h"
#include "hub/setting_labels.h"
#include "hub/setting_values.h"
#include "link/catalogue.h"
#include "link/setting_text.h"
#include "link/texts.h"

namespace hub {
namespace {

// Discovery's node and object ids take ASCII letters, digits, '_' and '-' only.
QString idPart(QString text) {
  for (QChar& c : text)
    if (c.unicode() > 127 ||
        (!c.isLetterOrNumber() && c != QLatin1Char('_') && c != QLatin1Char('-')))
      c = QLatin1Char('_');
  return text;
}

// An entity id's object part: lower-case ASCII letters, digits and '_'.
QString entityIdPart(const QString& text) {
  QString id = idPart(text).toLower();
  id.replace(QLatin1Char('-'), QLatin1Char('_'));
  return id;
}

// What the window calls a setting, in the configured language; its name where the
// window has no caption for it.
QString entityName(const QString& setting, bool chinese) {
  const QString label =
      settingLabel(setting).value(chinese ? QStringLiteral("zh") : QStringLiteral("en")).toString();
  return label.isEmpty() ? setting : label;
}

// The caption of the effect mode's button ("效果1", "M1").
QString effectModeName(int mode, bool chinese) {
  // Modes count from 1 but the caption table's controls from 0, so mode 1 looks for RunMode(0).
  const QByteArray control = "RunMode(" + QByteArray::number(mode - 1) + ')';
  for (const ui::CaptionText& c : ui::captionTable())
    if (control == c.control) return QString::fromUtf8(chinese ? c.chinese : c.english);
  // Without a caption the button still gets a name, its number.
  return QString::number(mode);
}

}  // namespace

QList<DiscoveryMessage> discoveryMessages(const DeviceConfig& d, const MqttConfig& c,
                                          const QString& clientId) {
  const MqttTopics topics{c.prefix, d.id};
  const QString node = idPart(c.prefix + QLatin1Char('_') + d.id);
  // The hub's own id (its MQTT client id) makes what it announces its own: two hubs on
  // one broker with the same prefix and room ids do not take each other's entities.
  const QString owned = idPart(clientId) + QLatin1Char('_') + idPart(d.id);
  const QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{owned}},
                           {QStringLiteral("name"), c.chinese ? d.nameZh : d.nameEn},
                           {QStringLiteral("manufacturer"), QStringLiteral("ZQ")},
                           {QStringLiteral("model"), wire::modelName(d.model).toUpper()},
                           {QStringLiteral("sw_version"), QStringLiteral("zq-hub " ZQ_VERSION)}};
  const QJsonObject origin{{QStringLiteral("name"), QStringLiteral("zq-hub")},
                           {QStringLiteral("sw_version"), QStringLiteral(ZQ_VERSION)}};
  const QJsonArray availability{
      QJsonObject{{QStringLiteral("topic"), hubStatusTopic(c.prefix, clientId)}},
      QJsonObject{{QStringLiteral("topic"), topics.of(QStringLiteral("availability"))}}};

  QList<DiscoveryMessage> list;
  auto add = [&](const QString& component, const QString& what, const QString& name,
                 QJsonObject entity) {
    entity.insert(QStringLiteral("name"), name);
    entity.insert(QStringLiteral("unique_id"), owned + QLatin1Char('_') + idPart(what));
    // The entity id Home Assistant gives it when first added ("number.zq_room1_musicvolume").
    entity.insert(QStringLiteral("default_entity_id"),
                  component + QLatin1Char('.') + entityIdPart(node + QLatin1Char('_') + what));
    entity.insert(QStringLiteral("device"), device);
    entity.insert(QStringLiteral("origin"), origin);
    if (!entity.contains(QStringLiteral("availability"))) {
      entity.insert(QStringLiteral("availability"), availability);
      entity.insert(QStringLiteral("availability_mode"), QStringLiteral("all"));
    }
    list.append({c.discoveryPrefix + QLatin1Char('/') + component + QLatin1Char('/') + node +
                     QLatin1Char('/') + idPart(what) + QStringLiteral("/config"),
                 QJsonDocument(entity).toJson(QJsonDocument::Compact)});
  };

  for (const wire::Parameter& p : wire::catalogue()) {
    if (!wire::isSetting(p) || !wire::availableOn(p, d.model)) continue;
    const QString name = wire::settingName(p);
    QJsonObject e{{QStringLiteral("state_topic"), topics.of(name)},
                  {QStringLiteral("command_topic"), topics.command(name)}};
    const QList<int> bytes = orderedBytes(p);
    if (bytes.isEmpty()) continue;
    if (p.kind == wire::Kind::Selector) {
      QJsonArray options;
      for (int b : bytes) options.append(wire::valueText(p, b, d.model));
      e.insert(QStringLiteral("options"), options);
      add(QStringLiteral("select"), name, entityName(name, c.chinese), e);
    } else {
      e.insert(QStringLiteral("min"), displayNumber(p, bytes.first()));
      e.insert(QStringLiteral("max"), displayNumber(p, bytes.last()));
      // Some settings move in steps larger than one (the crossover in 10 Hz).
      int step = 0;
      for (qsizetype i = 1; i < bytes.size(); ++i)
        step = std::gcd(step, displayNumber(p, bytes[i]) - displayNumber(p, bytes[i - 1]));
      e.insert(QStringLiteral("step"), std::max(step, 1));
      e.insert(QStringLiteral("mode"), QStringLiteral("slider"));
      if (p.format == wire::Format::DecibelText)
        e.insert(QStringLiteral("unit_of_measurement"), QStringLiteral("dB"));
      add(QStringLiteral("number"), name, entityName(name, c.chinese), e);
    }
  }
  add(QStringLiteral("switch"), QStringLiteral("Mute"),
      entityName(QStringLiteral("Mute"), c.chinese),
      {{QStringLiteral("state_topic"), topics.of(QStringLiteral("Mute"))},
       {QStringLiteral("command_topic"), topics.command(QStringLiteral("Mute"))},
       {QStringLiteral("payload_on"), QStringLiteral("true")},
       {QStringLiteral("payload_off"), QStringLiteral("false")},
       {QStringLiteral("icon"), QStringLiteral("mdi:volume-off")}});
  for (int mode = 1; mode <= 5; ++mode)
    add(QStringLiteral("button"), QStringLiteral("effect-mode-%1").arg(mode),
        effectModeName(mode, c.chinese),
        {{QStringLiteral("command_topic"), topics.command(QStringLiteral("effect-mode"))},
         {QStringLiteral("payload_press"), QString::number(mode)}});
  // Why the room is offline: shown while the device's other entities are unavailable,
  // so it depends on the hub's own status alone.
  add(QStringLiteral("sensor"), QStringLiteral("reason"),
      c.chinese ? QStringLiteral("线路状态") : QStringLiteral("Line"),
      {{QStringLiteral("state_topic"), topics.of(QStringLiteral("reason"))},
       {QStringLiteral("value_template"), QStringLiteral("{{ value_json.code }}")},
       {QStringLiteral("json_attributes_topic"), topics.of(QStringLiteral("reason"))},
       {QStringLiteral("entity_category"), QStringLiteral("diagnostic")},
       {QStringLiteral("icon"), QStringLiteral("mdi:lan-pending")},
       {QStringLiteral("availability"),
        QJsonArray{QJsonObject{{QStringLiteral("topic"), hubStatusTopic(c.prefix, clientId)}}}}});
  return list;
}

}  // namespace hub
