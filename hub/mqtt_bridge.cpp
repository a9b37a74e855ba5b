/*
 * Mirrors each device's state to an MQTT broker and turns messages on its "set" topics into API
 * requests. Processor signals lead to the publish functions, which drop everything while there is
 * no connection; onConnected() then sends the whole state again, so nothing has to be queued.
 * Commands travel the other way, through onMessage() and command() to the Api, and their effects
 * come back as processor signals. start() creates the client and stop() says goodbye before
 * destroying it.
 */
#include "hub/mqtt_bridge.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "hub/mqtt_discovery.h"
#include "hub/mqtt_topics.h"
#include "hub/setting_values.h"
#include "link/catalogue.h"
#include "link/setting_text.h"

namespace hub {
namespace {

constexpr char kSource[] = "mqtt";

// Numbers are expected to be whole: toInt() gives 0 for a fraction.
QByteArray scalar(const QJsonValue& v) {
  if (v.isDouble()) return QByteArray::number(v.toInt());
  if (v.isBool()) return v.toBool() ? "true" : "false";
  return v.toString().toUtf8();  // a text; empty for a value not known yet
}

}  // namespace

// Turns a bare payload into the JSON body of a settings request. A payload that begins with a
// brace goes through as it is, "15.0" becomes {"value":15}, and whatever is not a whole number,
// such as "12.5" or a name, becomes {"text":"12.5"} for the API to interpret.
QByteArray settingRequestBody(const QByteArray& payload) {
  const QByteArray text = payload.trimmed();
  if (text.startsWith('{')) return text;
  bool ok = false;
  const double number = text.toDouble(&ok);
  // Home Assistant sends a number as "15" or "15.0".
  if (ok && number == static_cast<int>(number))
    return QJsonDocument(QJsonObject{{QStringLiteral("value"), static_cast<int>(number)}})
        .toJson(QJsonDocument::Compact);
  return QJsonDocument(QJsonObject{{QStringLiteral("text"), QString::fromUtf8(text)}})
      .toJson(QJsonDocument::Compact);
}

MqttBridge::MqttBridge(Api& api, MqttConfig config, QObject* parent)
    : QObject(parent), api_(api), config_(std::move(config)) {
  // The id is part of the status and discovery topics, so it has to stay the same from one run to
  // the next: under a new id the hub would not find the list it announced before. The host name
  // gives a stable default.
  clientId_ = config_.clientId.isEmpty() ? QStringLiteral("zq-hub-") + QHostInfo::localHostName()
                                         : config_.clientId;
  // The handlers capture the device's id and look the entry up at each signal, so none of them
  // holds a reference into the Api's list. Signals that arrive before start() are harmless, since
  // publish() drops them.
  for (const DeviceEntry& d : api_.devices()) {
    Processor* p = d.processor;
    const QString id = d.config.id;
    connect(p, &Processor::changed, this,
            [this, id](int parameter, int valueByte, const QString&, quint64) {
              if (const DeviceEntry* e = api_.device(id)) publishSetting(*e, parameter, valueByte);
            });
    connect(p, &Processor::effectModeChanged, this, [this, id](int, const QString&, quint64) {
      if (const DeviceEntry* e = api_.device(id)) publishEffectMode(*e);
    });
    connect(p, &Processor::lineStateChanged, this, [this, id] {
      if (const DeviceEntry* e = api_.device(id)) publishLine(*e);
    });
    connect(p, &Processor::reasonChanged, this, [this, id] {
      if (const DeviceEntry* e = api_.device(id)) publishReason(*e);
    });
    // A report or a download may have changed many settings: send them all again.
    auto whole = [this, id](quint64) {
      if (const DeviceEntry* e = api_.device(id)) publishDevice(*e);
    };
    connect(p, &Processor::reportEnded, this, whole);
    connect(p, &Processor::downloadEnded, this, whole);
  }
}

MqttBridge::~MqttBridge() { stop(); }

bool MqttBridge::start(QString& error) {
  MqttConnection c;
  c.host = config_.host;
  c.port = config_.port;
  c.clientId = clientId_;
  c.username = config_.username;
  c.password = config_.password;
  c.tls = config_.tls;
  c.caFile = config_.caFile;
  c.certFile = config_.certFile;
  c.keyFile = config_.keyFile;
  // The broker itself publishes this will when the connection breaks without a goodbye. It uses
  // the topic that onConnected() sets to "online", so a crash also shows as offline.
  c.willTopic = hubStatusTopic(config_.prefix, clientId_);
  c.willPayload = "offline";
  client_ = std::make_unique<MqttClient>(c);
  connect(client_.get(), &MqttClient::connected, this, &MqttBridge::onConnected);
  connect(client_.get(), &MqttClient::message, this, &MqttBridge::onMessage);
  connect(client_.get(), &MqttClient::disconnected, this, [this](const QString& reason) {
    connected_ = false;
    // onConnected() overwrites lastStatus_, so the same reason is told again if the connection
    // came back in between.
    const QString text = QStringLiteral("MQTT broker %1:%2: %3 (trying again)")
                             .arg(config_.host)
                             .arg(config_.port)
                             .arg(reason);
    // A broker that stays away is told once, not at every retry.
    if (text != lastStatus_) emit statusChanged(lastStatus_ = text);
  });
  return client_->start(error);
}

void MqttBridge::stop() {
  // Makes a second call do nothing, as when the destructor follows an explicit stop().
  if (!client_) return;
  // A regular MQTT disconnect triggers no will, and the will covers only the hub's own topic. Both
  // kinds of "offline" are therefore published here, while the client still exists.
  if (connected_) {
    for (const DeviceEntry& d : api_.devices())
      publish(MqttTopics{config_.prefix, d.config.id}.of(QStringLiteral("availability")),
              "offline");
    publish(hubStatusTopic(config_.prefix, clientId_), "offline");
  }
  client_->stop();
  client_.reset();
  connected_ = false;
}

void MqttBridge::publish(const QString& topic, const QByteArray& payload, bool retain) {
  // connected_ is set only by the client's own signal, so when it is true client_ exists.
  if (connected_) client_->publish(topic, payload, retain);
}

void MqttBridge::onConnected() {
  // Has to come before the publishing below, which would otherwise be dropped. All of this runs
  // again at each reconnection.
  connected_ = true;
  emit statusChanged(
      lastStatus_ =
          QStringLiteral("MQTT broker %1:%2: connected").arg(config_.host).arg(config_.port));
  // The two wildcards stand for the device and the thing to set: with the prefix "hub",
  // hub/hall/Mute/set matches.
  client_->subscribe(config_.prefix + QStringLiteral("/+/+/set"));
  client_->subscribe(config_.discoveryPrefix + QStringLiteral("/status"));
  // What the hub announced before comes back from the broker (retained) and is compared
  // with what it announces now.
  client_->subscribe(hubDiscoveryTopic(config_.prefix, clientId_));
  publish(hubStatusTopic(config_.prefix, clientId_), "online");
  publishDiscovery();
  // The new list goes out after the subscription to its topic. The other way round it would
  // replace the retained old list before the broker had sent that back, and stale entries could no
  // longer be found.
  QJsonArray announced;
  for (const QString& topic : discoveryTopics()) announced.append(topic);
  publish(hubDiscoveryTopic(config_.prefix, clientId_),
          QJsonDocument(announced).toJson(QJsonDocument::Compact));
  for (const DeviceEntry& d : api_.devices()) publishDevice(d);
}

void MqttBridge::publishDiscovery() {
  for (const DeviceEntry& d : api_.devices())
    for (const DiscoveryMessage& m : discoveryMessages(d.config, config_, clientId_))
      publish(m.topic, m.payload);
}

// Built from the same discoveryMessages() call as publishDiscovery(), so the announced list
// matches what is sent.
QStringList MqttBridge::discoveryTopics() const {
  QStringList topics;
  for (const DeviceEntry& d : api_.devices())
    for (const DiscoveryMessage& m : discoveryMessages(d.config, config_, clientId_))
      topics << m.topic;
  return topics;
}

// If the list held a/config and b/config and only a/config is announced now, b/config is emptied.
// The hub's own new list comes back here too and clears nothing. A payload that is not a JSON
// array yields no topics, and names with + or # are skipped because MQTT allows them only in
// subscriptions.
void MqttBridge::clearStaleDiscovery(const QByteArray& announcedBefore) {
  const QStringList now = discoveryTopics();
  for (const QJsonValue& v : QJsonDocument::fromJson(announcedBefore).array()) {
    const QString topic = v.toString();
    // An empty retained message removes the entity from Home Assistant (under another
    // discovery prefix too, when the configuration's changed).
    if (topic.endsWith(QStringLiteral("/config")) && !topic.contains(QLatin1Char('+')) &&
        !topic.contains(QLatin1Char('#')) && !now.contains(topic))
      publish(topic, QByteArray());
  }
}

void MqttBridge::publishLine(const DeviceEntry& d) {
  const MqttTopics t{config_.prefix, d.config.id};
  publish(t.of(QStringLiteral("line")), d.processor->lineName().toUtf8());
  publish(t.of(QStringLiteral("availability")), d.processor->online() ? "online" : "offline");
  publishReason(d);
  publishEffectMode(d);
}

void MqttBridge::publishReason(const DeviceEntry& d) {
  // As the API gives it, in the configured language; {"code": "online"} while online.
  const QJsonValue reason =
      reasonJson(*d.processor, config_.chinese ? Language::Chinese : Language::English, false);
  // Subscribers get a JSON object in either case.
  const QJsonObject payload = reason.isObject()
                                  ? reason.toObject()
                                  : QJsonObject{{QStringLiteral("code"), QStringLiteral("online")}};
  publish(MqttTopics{config_.prefix, d.config.id}.of(QStringLiteral("reason")),
          QJsonDocument(payload).toJson(QJsonDocument::Compact));
}

// A mode of 0 or less goes out as an empty payload, not as a number.
void MqttBridge::publishEffectMode(const DeviceEntry& d) {
  const int mode = d.processor->effectMode();
  publish(MqttTopics{config_.prefix, d.config.id}.of(QStringLiteral("effect-mode")),
          mode > 0 ? QByteArray::number(mode) : "");
}

void MqttBridge::publishDevice(const DeviceEntry& d) {
  publishLine(d);
  const MqttTopics t{config_.prefix, d.config.id};
  const QJsonObject settings =
      settingsJson(d.processor->values(), d.processor->muted(), d.config.model);
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    // An entry is an object with a "value" field or a bare value; both end as plain text,
    // {"value":15} as 15 and true as true.
    const QJsonValue v = it->isObject() ? it->toObject().value(QStringLiteral("value")) : *it;
    publish(t.of(it.key()), scalar(v));
  }
  publish(t.of(QStringLiteral("Mute/known")), d.processor->muteKnown().toUtf8());
}

void MqttBridge::publishSetting(const DeviceEntry& d, int parameter, int valueByte) {
  const MqttTopics t{config_.prefix, d.config.id};
  // Mute is handled apart from the catalogue's settings, since its "known" topic has to follow
  // each change.
  if (parameter == 1) {
    publish(t.of(QStringLiteral("Mute")), valueByte ? "true" : "false");
    publish(t.of(QStringLiteral("Mute/known")), d.processor->muteKnown().toUtf8());
    return;
  }
  const wire::Parameter* p = wire::byNumber(parameter);
  // A parameter that is no setting has no topic of its own; the effect mode is sent again instead.
  if (!p || !wire::isSetting(*p)) {
    publishEffectMode(d);
    return;
  }
  // A preset's download sets every stored value, some of them of the other model's.
  if (!wire::availableOn(*p, d.config.model)) return;
  publish(t.of(wire::settingName(*p)),
          scalar(settingJson(*p, valueByte, d.config.model).value(QStringLiteral("value"))));
}

void MqttBridge::onMessage(const QString& topic, const QByteArray& payload) {
  if (topic == hubDiscoveryTopic(config_.prefix, clientId_)) return clearStaleDiscovery(payload);
  if (topic == config_.discoveryPrefix + QStringLiteral("/status")) {
    // Home Assistant has (re)started and forgotten what was announced.
    if (payload.trimmed() == "online") publishDiscovery();
    return;
  }
  const QString head = config_.prefix + QLatin1Char('/');
  if (!topic.startsWith(head) || !topic.endsWith(QStringLiteral("/set"))) return;
  // The prefix is cut off first because it may contain slashes itself. What is left of
  // hub/hall/Mute/set is hall, Mute and set, hence exactly three parts.
  const QStringList parts = topic.mid(head.size()).split(QLatin1Char('/'));
  if (parts.size() != 3) return;
  const DeviceEntry* d = api_.device(parts[0]);
  if (d) command(*d, parts[1], payload);
}

// Builds the request a client of the API would make and lets the Api judge it, so device and value
// rules stay in one place. An unknown setting name or mode number is simply passed on.
void MqttBridge::command(const DeviceEntry& d, const QString& what, const QByteArray& payload) {
  Caller caller;
  // An MQTT message names no caller, so each command gets a grant to write to any device.
  caller.grant.anyDevice = true;
  caller.grant.readOnly = false;
  caller.source = QString::fromLatin1(kSource);
  caller.language = config_.chinese ? Language::Chinese : Language::English;
  const QString base = QStringLiteral("/devices/") + d.config.id;
  const QByteArray text = payload.trimmed();
  QByteArray method = "PUT";
  QString path;
  QByteArray body;
  if (what == QLatin1String("Mute")) {
    const QByteArray word = text.toLower();
    const bool on = word == "true" || word == "on" || word == "1";
    // Other words are refused here, before the API is asked; reading them as "off" would unmute on
    // a typing error.
    if (!on && word != "false" && word != "off" && word != "0") {
      publish(MqttTopics{config_.prefix, d.config.id}.of(QStringLiteral("error")),
              QJsonDocument(errorJson(apiError(QStringLiteral("invalid_body"), caller.language,
                                               {QStringLiteral("true, false, on or off")})))
                  .toJson(QJsonDocument::Compact),
              false);
      return;
    }
    path = base + QStringLiteral("/mute");
    body = on ? "{\"on\":true}" : "{\"on\":false}";
  } else if (what == QLatin1String("effect-mode")) {
    method = "POST";
    // The payload becomes part of the path: "3" for the device hall gives
    // /devices/hall/effect-modes/3/recall, with an empty body.
    path = base + QStringLiteral("/effect-modes/%1/recall").arg(QString::fromUtf8(text));
  } else if (what == QLatin1String("preset")) {
    method = "POST";
    path = base + QStringLiteral("/load-preset");
    body = QJsonDocument(QJsonObject{{QStringLiteral("preset"), QString::fromUtf8(text)}})
               .toJson(QJsonDocument::Compact);
  } else {
    path = base + QStringLiteral("/settings/") + what;
    body = settingRequestBody(payload);
  }
  // The topic is worked out beforehand and copied into the callback, which then needs neither d
  // nor what, even if the answer comes after this function has returned.
  const QString errorTopic = MqttTopics{config_.prefix, d.config.id}.of(QStringLiteral("error"));
  // A refusal is told once, on the error topic; the retained states stand as they are
  // (nothing changed).
  api_.handle(method, path, body, caller, [this, errorTopic, topic = what](HttpResponse r) {
    if (r.status < 300) return;  // what changed is published as it happens
    // A body that is not a JSON object gives an empty one, so the message still names the command.
    QJsonObject e = QJsonDocument::fromJson(r.body).object();
    e.insert(QStringLiteral("command"), topic);
    publish(errorTopic, QJsonDocument(e).toJson(QJsonDocument::Compact), false);
  });
}

}  // namespace hub
