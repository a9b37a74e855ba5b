// zq-hub on a real MQTT broker: Debian's mosquitto, started by the test on a free
// loopback port with a password file (and over TLS with throw-away certificates made
// by openssl), the real hub and a real virtual processor, and mosquitto_sub /
// mosquitto_pub as Home Assistant or a script would use them. Every wait is for
// something the processes do, bounded only against a hang.
#include <QHostInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "hub/mqtt_client.h"
#include "hub/mqtt_config.h"
#include "hub/mqtt_discovery.h"
#include "support/broker.h"
#include "support/hub_client.h"
#include "support/local_ports.h"
#include "support/unprivileged_user.h"

using test::Broker;
using test::certificates;
using test::Certificates;
using test::freePort;
using test::listening;
using test::Program;
using test::program;
using test::writeFile;

namespace {

constexpr int kWait = 15000;  // only against a hang

struct RigOptions {
  QByteArray password = "secret";
  std::optional<Broker::Tls> brokerTls;
  // The hub's TLS keys ("caFile", ...) in its configuration file's "mqtt" object.
  QJsonObject hubTls;
  QStringList hubEnvironment;
  // Retained on the broker before the hub starts (what an earlier run left there); a
  // subscriber (Rig::early) then watches from before the hub's start.
  QList<std::pair<QString, QByteArray>> retained;
};

RigOptions withPassword(const QByteArray& password) {
  RigOptions o;
  o.password = password;
  return o;
}

struct Rig {
  Broker broker;
  QTemporaryDir dir;
  std::unique_ptr<Program> vproc, hub, early;
  quint16 httpPort = 0;

  explicit Rig(const QByteArray& password = "secret") : Rig(withPassword(password)) {}
  explicit Rig(const RigOptions& o) : broker(o.brokerTls) {
    const quint16 vport = freePort();
    vproc = std::make_unique<Program>(
        QStringLiteral(ZQ_VPROC_PATH),
        QStringList{QStringLiteral("--listen"), QStringLiteral("tcp://127.0.0.1:%1").arg(vport)});
    vproc->waitFor("tcp://");
    writeFile(dir.filePath(QStringLiteral("credentials")), "hub\n" + o.password + '\n');
    QStringList arguments{QStringLiteral("--listen"),
                          QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--no-unix-socket"),
                          QStringLiteral("--presets"),
                          dir.filePath(QStringLiteral("presets")),
                          QStringLiteral("--device"),
                          QStringLiteral("room1=tcp://127.0.0.1:%1").arg(vport)};
    if (o.hubTls.isEmpty()) {
      arguments << QStringLiteral("--mqtt") << QStringLiteral("127.0.0.1:%1").arg(broker.port)
                << QStringLiteral("--mqtt-credentials")
                << dir.filePath(QStringLiteral("credentials"));
    } else {
      // TLS is the configuration file's; its file names are read beside it.
      QJsonObject mqtt = o.hubTls;
      mqtt[QStringLiteral("broker")] = QStringLiteral("127.0.0.1:%1").arg(broker.port);
      mqtt[QStringLiteral("credentialsFile")] = QStringLiteral("credentials");
      writeFile(dir.filePath(QStringLiteral("hub.json")),
                QJsonDocument(QJsonObject{{QStringLiteral("mqtt"), mqtt}}).toJson());
      arguments << QStringLiteral("--config") << dir.filePath(QStringLiteral("hub.json"));
    }
    for (const auto& [topic, payload] : o.retained) broker.publish(topic, payload, true);
    if (!o.retained.isEmpty()) {
      early = broker.subscribe();
      early->waitFor(o.retained.last().first.toUtf8());
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& e : o.hubEnvironment)
      environment.insert(e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1));
    hub = std::make_unique<Program>(QStringLiteral(ZQ_HUB_PATH), arguments,
                                    Program::Options{.environment = environment});
    hub->waitFor("mqtt client");
    const auto m = QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)/api/v1"))
                       .match(QString::fromUtf8(hub->out));
    httpPort = static_cast<quint16>(m.captured(1).toUInt());
  }
};

// A broker that accepts any connect and takes publishes, acknowledging them only when
// told to: a broker that stalls, or a line that died unnoticed.
struct StalledBroker {
  struct Publish {
    QByteArray topic, payload;
  };
  QTcpServer server;
  QPointer<QTcpSocket> client;
  QByteArray in;
  QList<Publish> got;
  QList<quint16> unacknowledged;
  bool acknowledging = false;

  StalledBroker() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      client = server.nextPendingConnection();
      QObject::connect(client, &QTcpSocket::readyRead, [this] { read(); });
    });
  }
  void acknowledgeAll() {
    acknowledging = true;
    for (quint16 id : std::exchange(unacknowledged, {})) acknowledge(id);
  }
  void acknowledge(quint16 id) {
    client->write(QByteArray("\x40\x02") + char(id >> 8) + char(id & 0xff));
  }
  void read() {
    in += client->readAll();
    for (;;) {
      // Fixed header, remaining length (base 128), body.
      qsizetype at = 1;
      int length = 0, shift = 0;
      while (at < in.size() && (in[at] & 0x80)) length |= (in[at++] & 0x7f) << shift, shift += 7;
      if (at >= in.size()) return;
      length |= in[at++] << shift;
      if (in.size() < at + length) return;
      const auto type = static_cast<quint8>(in[0]) >> 4;
      const QByteArray body = in.mid(at, length);
      in.remove(0, at + length);
      if (type == 1) client->write(QByteArray("\x20\x02\x00\x00", 4));  // connect: accepted
      if (type == 12) client->write(QByteArray("\xd0\x00", 2));         // ping
      if (type != 3) continue;
      const int topicLength = (quint8(body[0]) << 8) | quint8(body[1]);
      const quint16 id = (quint8(body[2 + topicLength]) << 8) | quint8(body[3 + topicLength]);
      got.append({body.mid(2, topicLength), body.mid(4 + topicLength)});
      if (acknowledging)
        acknowledge(id);
      else
        unacknowledged.append(id);
    }
  }
  // The last payload the broker got on `topic`.
  QByteArray last(const QByteArray& topic) const {
    for (qsizetype i = got.size() - 1; i >= 0; --i)
      if (got[i].topic == topic) return got[i].payload;
    return {};
  }
};

}  // namespace

class TestHubMqtt : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    for (const char* p :
         {"mosquitto", "mosquitto_sub", "mosquitto_pub", "mosquitto_passwd", "openssl"})
      if (program(p).isEmpty())
        QFAIL(qPrintable(QStringLiteral("%1 is missing: run tools/deps.sh test").arg(p)));
    QVERIFY2(certificates().error.isEmpty(), qPrintable(certificates().error));
  }

  // Home Assistant finds the processor as a device, follows a front-panel change, and
  // commands reach the processor as the right values; one it refuses says why.
  void discoveryStateAndCommands() {
    Rig rig;
    auto sub = rig.broker.subscribe();
    QVERIFY(sub->waitFor("zq/room1/MusicVolume 30\n"));
    QVERIFY(sub->waitFor("zq/room1/availability online\n"));
    QVERIFY(sub->waitFor("zq/room1/reason {\"code\":\"online\"}\n"));
    for (const char* entity : {"homeassistant/number/zq_room1/MusicVolume/config",
                               "homeassistant/number/zq_room1/MusicEQ1kHz/config",
                               "homeassistant/select/zq_room1/MusicSelect/config",
                               "homeassistant/select/zq_room1/MusicVocal/config",
                               "homeassistant/select/zq_room1/MusicPitch/config",
                               "homeassistant/select/zq_room1/FeedbackMode/config",
                               "homeassistant/switch/zq_room1/Mute/config",
                               "homeassistant/button/zq_room1/effect-mode-5/config"})
      QVERIFY2(sub->out.contains(entity), entity);
    const qsizetype at = sub->out.indexOf("homeassistant/select/zq_room1/MusicSelect/config ");
    const QByteArray line = sub->out.mid(at, sub->out.indexOf('\n', at) - at);
    const QJsonObject select = QJsonDocument::fromJson(line.mid(line.indexOf(' ') + 1)).object();
    QCOMPARE(select[QStringLiteral("command_topic")].toString(),
             QStringLiteral("zq/room1/MusicSelect/set"));
    QVERIFY(select[QStringLiteral("options")].toArray().contains(QStringLiteral("CD")));

    rig.vproc->type("set MicVolume 17");
    QVERIFY(sub->waitFor("zq/room1/MicVolume 17\n"));

    const struct {
      const char* topic;
      const char* payload;
      const char* seenByProcessor;
      const char* published;
    } commands[] = {
        {"zq/room1/MusicVolume/set", "44", "<- MusicVolume = 44", "zq/room1/MusicVolume 44\n"},
        {"zq/room1/MusicEQ1kHz/set", "3.0", "<- MusicEQ1kHz = 13", "zq/room1/MusicEQ1kHz 3\n"},
        {"zq/room1/MusicSelect/set", "CD", "<- MusicSelect = 1", "zq/room1/MusicSelect CD\n"},
        {"zq/room1/Mute/set", "on", "muted", "zq/room1/Mute true\n"},
        {"zq/room1/effect-mode/set", "2", "recall", "zq/room1/effect-mode 2\n"},
    };
    for (const auto& c : commands) {
      rig.broker.publish(QString::fromLatin1(c.topic), c.payload);
      QVERIFY2(rig.vproc->waitFor(c.seenByProcessor), c.topic);
      QVERIFY2(sub->waitFor(c.published), c.topic);
    }
    // Another client's recall is state too.
    QCOMPARE(HubClient(rig.httpPort)
                 .call("POST", QStringLiteral("/devices/room1/effect-modes/4/recall"))
                 .status,
             200);
    QVERIFY(sub->waitFor("zq/room1/effect-mode 4\n"));
    // The recall's report may still be publishing on a loaded machine: a command waits
    // for the report's end, so once its state is out, so is everything the report moved.
    sub->out.clear();
    rig.broker.publish(QStringLiteral("zq/room1/MicVolume/set"), "17");
    QVERIFY(sub->waitFor("zq/room1/MicVolume 17\n"));
    // A refusal: one message on the error topic, and no state sent again (a command the
    // hub carries out afterwards marks the end of what the refusal could have caused).
    sub->out.clear();
    rig.broker.publish(QStringLiteral("zq/room1/MusicVolume/set"), "99");
    QVERIFY(sub->waitFor("\"code\":\"value_out_of_range\""));
    rig.broker.publish(QStringLiteral("zq/room1/MicVolume/set"), "18");
    QVERIFY(sub->waitFor("zq/room1/MicVolume 18\n"));
    QVERIFY(!rig.vproc->printed("MusicVolume = 99"));
    QCOMPARE(sub->out.count("zq/room1/error "), 1);
    QByteArrayList states;  // the retained states published: the marker's alone
    for (const QByteArray& line : sub->out.split('\n'))
      if (line.startsWith("zq/room1/") && !line.contains("/set ") && !line.contains("/error "))
        states << line;
    QCOMPARE(states, QByteArrayList{"zq/room1/MicVolume 18"});

    // A preset's download sets the stored values of both models; only this model's are
    // published.
    HubClient http(rig.httpPort);
    QCOMPARE(http.call("POST", QStringLiteral("/devices/room1/save-preset"), R"({"preset":"both"})")
                 .status,
             201);
    sub->out.clear();
    QCOMPARE(http.call("POST", QStringLiteral("/devices/room1/load-preset"), R"({"preset":"both"})")
                 .status,
             200);
    QCOMPARE(
        http.call("PUT", QStringLiteral("/devices/room1/settings/MicVolume"), R"({"value":19})")
            .status,
        200);
    QVERIFY(sub->waitFor("zq/room1/MicVolume 19\n"));
    QVERIFY(sub->out.contains("zq/room1/MusicEQ1kHz "));
    for (const char* other : {"SurroundMode", "CenterVolume", "SurroundVolume"})
      QVERIFY2(!sub->out.contains(QByteArray("zq/room1/") + other + ' '), other);

    // Home Assistant's birth message: it is told of the device again.
    sub->out.clear();
    rig.broker.publish(QStringLiteral("homeassistant/status"), "online");
    QVERIFY(sub->waitFor("homeassistant/switch/zq_room1/Mute/config"));

    // The line's reason, on its diagnostic entity: online, then lost when the
    // processor vanishes, then online again.
    QVERIFY(sub->waitFor("homeassistant/sensor/zq_room1/reason/config"));
    sub->out.clear();
    rig.vproc->type("fault vanish=now,back=300ms");
    QVERIFY(sub->waitFor("zq/room1/reason {\"code\":\"lost\",\"message\":\"The line to "));
    QVERIFY(sub->waitFor("zq/room1/availability offline\n"));
    QVERIFY(sub->waitFor("zq/room1/reason {\"code\":\"online\"}\n"));
  }

  // The broker goes away and comes back: the hub keeps the processor meanwhile, and the
  // new broker (which has forgotten everything) is given the state whole.
  // A command left retained on the broker (by mistake, or by someone who may publish
  // there) is old news each time the hub subscribes again: it is not carried out.
  void retainedCommandsIgnored() {
    Rig rig;
    auto sub = rig.broker.subscribe();
    QVERIFY(sub->waitFor("zq/room1/availability online\n"));
    // Carried out as it comes: the hub is subscribed.
    rig.broker.publish(QStringLiteral("zq/room1/MusicVolume/set"), "44", true);
    QVERIFY(rig.vproc->waitFor("<- MusicVolume = 44"));
    rig.vproc->type("set MusicVolume 12");
    QVERIFY(sub->waitFor("zq/room1/MusicVolume 12\n"));
    sub.reset();
    // The broker keeps what is retained over its restart; the hub connects again, and
    // its availability, cleared here, tells when it has subscribed again.
    rig.broker.publish(QStringLiteral("zq/room1/availability"), "", true);
    rig.broker.stop();
    QVERIFY(rig.hub->waitFor("trying again"));
    rig.broker.start();
    sub = rig.broker.subscribe();
    QVERIFY(sub->waitFor("zq/room1/availability online\n"));
    // Commands are carried out in the order they come: once this one is, the retained
    // one, sent at the subscription, would have been too.
    rig.broker.publish(QStringLiteral("zq/room1/MicVolume/set"), "21");
    QVERIFY(rig.vproc->waitFor("<- MicVolume = 21"));
    QVERIFY(!rig.vproc->printed("<- MusicVolume = 44", 2));
  }

  void brokerRestart() {
    Rig rig;
    {
      auto sub = rig.broker.subscribe();
      QVERIFY(sub->waitFor("zq/room1/availability online\n"));
    }
    rig.broker.stop();
    QVERIFY(rig.hub->waitFor("trying again"));
    HubClient http(rig.httpPort);
    QCOMPARE(
        http.call("PUT", QStringLiteral("/devices/room1/settings/MicVolume"), "{\"value\": 25}")
            .status,
        200);
    QVERIFY(rig.vproc->waitFor("<- MicVolume = 25"));
    rig.vproc->type("set MusicVolume 12");
    QVERIFY(rig.vproc->waitFor("MusicVolume = 12"));

    rig.broker.start();
    auto sub = rig.broker.subscribe();
    QVERIFY(sub->waitFor("zq/room1/MicVolume 25\n"));
    QVERIFY(sub->waitFor("zq/room1/MusicVolume 12\n"));
    QVERIFY(sub->waitFor("zq/room1/availability online\n"));
    QVERIFY(sub->waitFor("homeassistant/number/zq_room1/MusicVolume/config"));
    QCOMPARE(rig.hub->process.state(), QProcess::Running);
  }

  // The names Home Assistant shows are the window's, in the configured language; the
  // model decides the entities; the prefixes are the configured ones.
  void discoveryNamesAndModels() {
    hub::DeviceConfig d;
    d.id = QStringLiteral("hall");
    d.nameZh = QStringLiteral("大厅");
    d.nameEn = QStringLiteral("Hall");
    d.model = *wire::modelFromName(u"zq-4");
    hub::MqttConfig c;
    c.prefix = QStringLiteral("venue/zq");
    c.discoveryPrefix = QStringLiteral("ha");
    auto byTopic = [&](bool chinese) {
      c.chinese = chinese;
      QHash<QString, QJsonObject> m;
      for (const hub::DiscoveryMessage& message :
           hub::discoveryMessages(d, c, QStringLiteral("h1")))
        m.insert(message.topic, QJsonDocument::fromJson(message.payload).object());
      return m;
    };
    const auto en = byTopic(false), zh = byTopic(true);
    const struct {
      const char* topic;
      const char* english;
      const char* chinese;
    } rows[] = {
        {"ha/number/venue_zq_hall/MusicVolume/config", "MUS VOL", "音乐音量"},
        {"ha/number/venue_zq_hall/MicEQ8kHz/config", "Mic EQ 8kHz", "话筒均衡 8kHz"},
        {"ha/number/venue_zq_hall/CenterVolume/config", "C VOL", "中置音量"},
        {"ha/select/venue_zq_hall/MusicSelect/config", "MUS Sel", "音乐输入"},
        {"ha/switch/venue_zq_hall/Mute/config", "Mute", "静音"},
        {"ha/button/venue_zq_hall/effect-mode-1/config", "M1", "效果1"},
    };
    for (const auto& r : rows) {
      const QString topic = QString::fromLatin1(r.topic);
      QVERIFY2(en.contains(topic), r.topic);
      QCOMPARE(en[topic][QStringLiteral("name")].toString(), QString::fromUtf8(r.english));
      QCOMPARE(zh[topic][QStringLiteral("name")].toString(), QString::fromUtf8(r.chinese));
    }
    // Why the room is offline stays shown while the room's own entities are unavailable.
    const QJsonObject reason = en[QStringLiteral("ha/sensor/venue_zq_hall/reason/config")];
    QCOMPARE(reason[QStringLiteral("entity_category")].toString(), QStringLiteral("diagnostic"));
    QCOMPARE(reason[QStringLiteral("availability")].toArray().size(), 1);
    QCOMPARE(reason[QStringLiteral("state_topic")].toString(),
             QStringLiteral("venue/zq/hall/reason"));
    const QJsonObject volume = en[QStringLiteral("ha/number/venue_zq_hall/MusicVolume/config")];
    QCOMPARE(volume[QStringLiteral("command_topic")].toString(),
             QStringLiteral("venue/zq/hall/MusicVolume/set"));
    QCOMPARE(volume[QStringLiteral("device")][QStringLiteral("name")].toString(),
             QStringLiteral("Hall"));
    QCOMPARE(zh[QStringLiteral("ha/number/venue_zq_hall/MusicVolume/config")]
               [QStringLiteral("device")][QStringLiteral("name")]
                   .toString(),
             QStringLiteral("大厅"));
    QCOMPARE(
        volume[QStringLiteral("availability")].toArray().at(0)[QStringLiteral("topic")].toString(),
        QStringLiteral("venue/zq/hub/h1/status"));
  }

  // Every configuration as Home Assistant's MQTT platforms read it today: the keys each
  // platform and every MQTT entity take, of their types, the required ones present,
  // nothing deprecated (object_id gave way to default_entity_id); an origin, a device
  // with its maker, model and software; unique ids of their own for two hubs that share
  // a prefix and room ids.
  void discoveryAsHomeAssistantReadsIt() {
    enum Type { Text, Number, Bool, List, Object };
    struct Key {
      const char* name;
      Type type;
      bool required;
    };
    // The keys every MQTT entity takes (availability, device, origin, ...), then each
    // platform's own.
    const QList<Key> entity{{"name", Text, false},
                            {"unique_id", Text, false},
                            {"default_entity_id", Text, false},
                            {"availability", List, false},
                            {"availability_mode", Text, false},
                            {"availability_topic", Text, false},
                            {"device", Object, false},
                            {"origin", Object, false},
                            {"icon", Text, false},
                            {"entity_category", Text, false},
                            {"enabled_by_default", Bool, false},
                            {"json_attributes_topic", Text, false},
                            {"json_attributes_template", Text, false},
                            {"qos", Number, false},
                            {"encoding", Text, false},
                            {"entity_picture", Text, false}};
    const QHash<QString, QList<Key>> platforms{
        {QStringLiteral("number"),
         {{"command_topic", Text, true},
          {"state_topic", Text, false},
          {"min", Number, false},
          {"max", Number, false},
          {"step", Number, false},
          {"mode", Text, false},
          {"unit_of_measurement", Text, false},
          {"device_class", Text, false},
          {"command_template", Text, false},
          {"value_template", Text, false},
          {"optimistic", Bool, false},
          {"payload_reset", Text, false},
          {"retain", Bool, false}}},
        {QStringLiteral("select"),
         {{"command_topic", Text, true},
          {"options", List, true},
          {"state_topic", Text, false},
          {"command_template", Text, false},
          {"value_template", Text, false},
          {"optimistic", Bool, false},
          {"retain", Bool, false}}},
        {QStringLiteral("switch"),
         {{"command_topic", Text, false},
          {"state_topic", Text, false},
          {"payload_on", Text, false},
          {"payload_off", Text, false},
          {"state_on", Text, false},
          {"state_off", Text, false},
          {"value_template", Text, false},
          {"device_class", Text, false},
          {"optimistic", Bool, false},
          {"retain", Bool, false}}},
        {QStringLiteral("sensor"),
         {{"state_topic", Text, true},
          {"value_template", Text, false},
          {"unit_of_measurement", Text, false},
          {"device_class", Text, false},
          {"state_class", Text, false},
          {"options", List, false},
          {"expire_after", Number, false},
          {"force_update", Bool, false},
          {"suggested_display_precision", Number, false}}},
        {QStringLiteral("button"),
         {{"command_topic", Text, true},
          {"payload_press", Text, false},
          {"command_template", Text, false},
          {"device_class", Text, false},
          {"retain", Bool, false}}},
    };
    const QStringList deviceKeys{
        "identifiers",       "connections", "name",       "manufacturer",  "model",
        "model_id",          "sw_version",  "hw_version", "serial_number", "suggested_area",
        "configuration_url", "via_device"};
    const auto typed = [](const QJsonValue& v, Type t) {
      switch (t) {
        case Text:
          return v.isString();
        case Number:
          return v.isDouble();
        case Bool:
          return v.isBool();
        case List:
          return v.isArray();
        case Object:
          return v.isObject();
      }
      return false;
    };
    hub::MqttConfig c;
    QSet<QString> uniqueIds;
    int messages = 0;
    for (const char* hubId : {"hub-a", "hub-b"}) {
      for (const char* model : {"zq-5100", "zq-4"}) {
        hub::DeviceConfig d;
        d.id = QStringLiteral("room1");
        d.nameEn = QStringLiteral("Room 1");
        d.model = *wire::modelFromName(QString::fromLatin1(model));
        for (const hub::DiscoveryMessage& m :
             hub::discoveryMessages(d, c, QString::fromLatin1(hubId))) {
          ++messages;
          const QString component = m.topic.section(QLatin1Char('/'), 1, 1);
          const QJsonObject o = QJsonDocument::fromJson(m.payload).object();
          QVERIFY2(platforms.contains(component), qPrintable(m.topic));
          const QList<Key> keys = entity + platforms[component];
          for (auto it = o.begin(); it != o.end(); ++it) {
            const auto key = std::find_if(keys.begin(), keys.end(), [&](const Key& k) {
              return it.key() == QLatin1String(k.name);
            });
            QVERIFY2(key != keys.end(), qPrintable(m.topic + QStringLiteral(": ") + it.key()));
            QVERIFY2(typed(it.value(), key->type),
                     qPrintable(m.topic + QStringLiteral(": ") + it.key()));
          }
          for (const Key& k : keys)
            QVERIFY2(!k.required || o.contains(QLatin1String(k.name)),
                     qPrintable(m.topic + QStringLiteral(" lacks ") + QLatin1String(k.name)));
          QVERIFY(QRegularExpression(QStringLiteral("^%1\\.[a-z0-9_]+$").arg(component))
                      .match(o[QStringLiteral("default_entity_id")].toString())
                      .hasMatch());
          QVERIFY(!o[QStringLiteral("origin")][QStringLiteral("name")].toString().isEmpty());
          const QJsonObject device = o[QStringLiteral("device")].toObject();
          for (const QString& k : device.keys()) QVERIFY2(deviceKeys.contains(k), qPrintable(k));
          for (const char* k : {"identifiers", "name", "manufacturer", "model", "sw_version"})
            QVERIFY2(device.contains(QLatin1String(k)), k);
          QCOMPARE(device[QStringLiteral("model")].toString(),
                   QString::fromLatin1(model).toUpper());
          const QString uniqueId = o[QStringLiteral("unique_id")].toString() + QLatin1Char('/') +
                                   QString::fromLatin1(model);
          QVERIFY2(!uniqueIds.contains(uniqueId), qPrintable(uniqueId));
          uniqueIds.insert(uniqueId);
          if (component == QLatin1String("select"))
            for (const QJsonValue& option : o[QStringLiteral("options")].toArray())
              QVERIFY(option.isString());
        }
      }
    }
    QVERIFY(messages > 4 * 30);
  }

  // A processor taken out of the configuration: what the hub announced for it last time
  // (the list it left on the broker) is cleared, and what it announces now stays.
  void removedProcessorsDiscoveryIsCleared() {
    const QString clientId = QStringLiteral("zq-hub-") + QHostInfo::localHostName();
    const QString gone = QStringLiteral("homeassistant/number/zq_room2/MusicVolume/config");
    const QString kept = QStringLiteral("homeassistant/number/zq_room1/MusicVolume/config");
    RigOptions o;
    o.retained = {{gone, R"({"name":"MUS VOL","command_topic":"zq/room2/MusicVolume/set"})"},
                  {QStringLiteral("zq/hub/%1/discovery").arg(clientId),
                   QJsonDocument(QJsonArray{gone, kept}).toJson(QJsonDocument::Compact)}};
    Rig rig(o);
    QVERIFY(rig.early->waitFor((gone + QStringLiteral(" (null)\n")).toUtf8()));
    auto sub = rig.broker.subscribe();
    QVERIFY(sub->waitFor("zq/room1/availability online\n"));
    QVERIFY(sub->waitFor((kept + QLatin1Char(' ')).toUtf8()));
    QVERIFY(!sub->out.contains(gone.toUtf8()));
    // The list the hub leaves now names what it announced this time.
    QVERIFY(sub->waitFor(QStringLiteral("zq/hub/%1/discovery [").arg(clientId).toUtf8()));
    QVERIFY(!rig.early->out.contains((kept + QStringLiteral(" (null)")).toUtf8()));
  }

  // A broker that takes messages and acknowledges none: the hub hands it no more than
  // its limit, keeps the latest value per topic meanwhile, and once the broker catches
  // up it holds the latest of each.
  void outgoingQueueBounded() {
    StalledBroker broker;
    hub::MqttConnection c;
    c.host = QStringLiteral("127.0.0.1");
    c.port = broker.server.serverPort();
    c.clientId = QStringLiteral("bounded");
    hub::MqttClient client(c);
    QSignalSpy connected(&client, &hub::MqttClient::connected);
    QString error;
    QVERIFY2(client.start(error), qPrintable(error));
    QVERIFY(connected.wait(kWait));
    const QStringList topics{QStringLiteral("zq/a/MusicVolume"), QStringLiteral("zq/a/MicVolume"),
                             QStringLiteral("zq/b/Mute")};
    constexpr int kChanges = 5000;
    for (int i = 0; i < kChanges; ++i)
      client.publish(topics[i % topics.size()], QByteArray::number(i), true);
    QTRY_COMPARE_WITH_TIMEOUT(broker.got.size(), hub::MqttClient::kMaxInFlight, kWait);
    QVERIFY(client.queued() <= hub::MqttClient::kMaxInFlight + topics.size());

    broker.acknowledgeAll();
    for (int i = kChanges - static_cast<int>(topics.size()); i < kChanges; ++i)
      QTRY_COMPARE_WITH_TIMEOUT(broker.last(topics[i % topics.size()].toUtf8()),
                                QByteArray::number(i), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(client.queued(), 0, kWait);
    QVERIFY(broker.got.size() <= hub::MqttClient::kMaxInFlight + topics.size());
    client.stop();
  }

  // Wrong credentials: the hub says so, and keeps serving its processor.
  void credentialsRefused() {
    Rig rig("wrong");
    QVERIFY(rig.hub->waitFor("not authorised"));
    HubClient http(rig.httpPort);
    QElapsedTimer t;
    t.start();
    while (http.get(QStringLiteral("/devices/room1")).json()[QStringLiteral("line")] !=
               QStringLiteral("online") &&
           t.elapsed() < kWait)
      QTest::qWait(20);
    QCOMPARE(http.call("PUT", QStringLiteral("/devices/room1/mute"), "{\"on\": true}").status, 200);
    QVERIFY(rig.vproc->waitFor("muted"));
  }

  // Over TLS the hub trusts the broker's certificate through the configured CA or
  // through the system's CAs (here the throw-away CA, where OpenSSL is told the
  // system's are), and shows its own certificate to a broker that asks for one: state,
  // discovery and commands as on a plain line.
  void tlsConnects_data() {
    QTest::addColumn<bool>("systemCas");
    QTest::addColumn<bool>("clientCertificate");
    QTest::newRow("CA file") << false << false;
    QTest::newRow("CA file, the hub's certificate") << false << true;
    QTest::newRow("the system's CAs") << true << false;
    QTest::newRow("the system's CAs, the hub's certificate") << true << true;
  }
  void tlsConnects() {
    QFETCH(bool, systemCas);
    QFETCH(bool, clientCertificate);
    const Certificates& c = certificates();
    RigOptions o;
    o.brokerTls = Broker::Tls{"broker", clientCertificate};
    if (systemCas) {
      o.hubTls[QStringLiteral("tls")] = true;
      o.hubEnvironment << QStringLiteral("SSL_CERT_FILE=") + c.path("ca.pem");
    } else {
      o.hubTls[QStringLiteral("caFile")] = c.path("ca.pem");
    }
    if (clientCertificate) {
      o.hubTls[QStringLiteral("certFile")] = c.path("hub.pem");
      o.hubTls[QStringLiteral("keyFile")] = c.path("hub.key");
    }
    Rig rig(o);
    auto sub = rig.broker.subscribe();
    QVERIFY2(sub->waitFor("zq/room1/availability online\n"), rig.hub->err.constData());
    QVERIFY(sub->waitFor("zq/room1/MusicVolume 30\n"));
    QVERIFY(sub->waitFor("homeassistant/switch/zq_room1/Mute/config"));
    rig.broker.publish(QStringLiteral("zq/room1/MusicVolume/set"), "44");
    QVERIFY(rig.vproc->waitFor("<- MusicVolume = 44"));
    QVERIFY(sub->waitFor("zq/room1/MusicVolume 44\n"));
  }

  // A broker the hub cannot trust (its certificate signed by another CA, or for
  // another host name), or one that wants a certificate the hub has not got: the hub
  // never logs in, so publishes nothing, says why, serves its processor meanwhile and
  // keeps trying.
  void tlsRefused_data() {
    QTest::addColumn<QByteArray>("brokerCertificate");
    QTest::addColumn<bool>("wantsClientCertificate");
    QTest::addColumn<bool>("systemCas");
    QTest::addColumn<QByteArray>("why");
    QTest::newRow("another CA") << QByteArray("broker-other-ca") << false << false
                                << QByteArray(
                                       "TLS: the broker's certificate is not signed by "
                                       "the CA in ") +
                                       certificates().path("ca.pem").toUtf8();
    QTest::newRow("another host name")
        << QByteArray("broker-other-host") << false << false
        << QByteArray("TLS: the broker's certificate is not for the host name 127.0.0.1");
    QTest::newRow("not among the system's CAs")
        << QByteArray("broker") << false << true
        << QByteArray("TLS: the broker's certificate is not signed by a CA the system trusts");
    QTest::newRow("the hub's certificate wanted")
        << QByteArray("broker") << true << false
        << QByteArray("TLS: the broker asks for the hub's own certificate");
  }
  void tlsRefused() {
    QFETCH(QByteArray, brokerCertificate);
    QFETCH(bool, wantsClientCertificate);
    QFETCH(bool, systemCas);
    QFETCH(QByteArray, why);
    RigOptions o;
    o.brokerTls = Broker::Tls{brokerCertificate.constData(), wantsClientCertificate};
    if (systemCas)
      o.hubTls[QStringLiteral("tls")] = true;
    else
      o.hubTls[QStringLiteral("caFile")] = certificates().path("ca.pem");
    Rig rig(o);
    QVERIFY2(rig.hub->waitFor(why), rig.hub->err.constData());
    // A second handshake shows it tries again; had the first let it in, the broker
    // would have said so before.
    QVERIFY(rig.broker.server->waitFor("New connection from", 2));
    QVERIFY2(!rig.broker.server->printed("New client connected"),
             rig.broker.server->err.constData());
    QCOMPARE(rig.hub->process.state(), QProcess::Running);
    HubClient http(rig.httpPort);
    QCOMPARE(http.get(QStringLiteral("/devices/room1")).status, 200);
  }

  // The files TLS needs are checked as the configuration is read, before anything
  // starts: missing or unreadable, not what they should hold, a key other users can
  // read or one locked by a pass phrase (no one could type it in). Login files
  // others can read are refused likewise.
  void tlsConfigurationErrors_data() {
    const Certificates& c = certificates();
    QTest::addColumn<QJsonObject>("mqtt");
    QTest::addColumn<bool>("asAnotherUser");
    QTest::addColumn<QString>("error");
    const QString ca = c.path("ca.pem"), cert = c.path("hub.pem");
    QTest::newRow("no CA file") << QJsonObject{{"caFile", c.path("missing.pem")}} << false
                                << QStringLiteral("cannot read the MQTT CA file ") +
                                       c.path("missing.pem") +
                                       QStringLiteral(": No such file or directory");
    QTest::newRow("CA file unreadable")
        << QJsonObject{{"caFile", c.path("unreadable-ca.pem")}} << true
        << QStringLiteral("cannot read the MQTT CA file ") + c.path("unreadable-ca.pem");
    QTest::newRow("CA file holds a key")
        << QJsonObject{{"caFile", c.path("hub.key")}} << false
        << QStringLiteral("the MQTT CA file %1 holds no certificate").arg(c.path("hub.key"));
    QTest::newRow("certificate without its key")
        << QJsonObject{{"caFile", ca}, {"certFile", cert}} << false
        << QStringLiteral("\"certFile\" and \"keyFile\" go together");
    QTest::newRow("key others can read")
        << QJsonObject{{"caFile", ca}, {"certFile", cert}, {"keyFile", c.path("hub-open.key")}}
        << false
        << QStringLiteral("the MQTT key %1 can be read by every user").arg(c.path("hub-open.key"));
    QTest::newRow("key locked by a pass phrase")
        << QJsonObject{{"caFile", ca}, {"certFile", cert}, {"keyFile", c.path("hub-locked.key")}}
        << false
        << QStringLiteral("the MQTT key %1 is locked by a pass phrase")
               .arg(c.path("hub-locked.key"));
    QTest::newRow("login others can read")
        << QJsonObject{{"caFile", ca}, {"credentialsFile", c.path("hub-open.key")}} << false
        << QStringLiteral("the MQTT credentials %1 can be read by every user")
               .arg(c.path("hub-open.key"));
  }
  void tlsConfigurationErrors() {
    QFETCH(QJsonObject, mqtt);
    QFETCH(bool, asAnotherUser);
    QFETCH(QString, error);
    mqtt[QStringLiteral("broker")] = QStringLiteral("127.0.0.1");
    hub::MqttConfig config;
    std::optional<QString> e;
    {
      std::optional<UnprivilegedUser> other;
      if (asAnotherUser) {
        other.emplace();
        QVERIFY(other->ok());
      }
      e = hub::readMqttConfig(mqtt, certificates().path("hub.json"), config);
    }
    QVERIFY(e);
    QVERIFY2(e->contains(error), qPrintable(*e));
  }

  // The hub with a configuration error of TLS does not start, and says why.
  void tlsConfigurationErrorStopsTheHub() {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("hub.json")),
              R"({"mqtt": {"broker": "127.0.0.1", "caFile": "broker-ca.pem"}})");
    Program hub(QStringLiteral(ZQ_HUB_PATH),
                {QStringLiteral("--config"), dir.filePath(QStringLiteral("hub.json")),
                 QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                 QStringLiteral("--no-unix-socket")});
    QVERIFY(hub.process.waitForFinished(kWait));
    QCOMPARE(hub.process.exitCode(), 2);
    QVERIFY2(hub.err.contains("cannot read the MQTT CA file " +
                              dir.filePath(QStringLiteral("broker-ca.pem")).toUtf8()),
             hub.err.constData());
  }

  // A user name and password that would cross the network in clear are warned of:
  // given, without TLS, for a broker on another machine.
  void credentialsInClearAreWarnedOf_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("warned");
    QTest::newRow("another machine, in clear") << "192.168.1.20" << true << false << true;
    QTest::newRow("another machine by name") << "broker.example" << true << false << true;
    QTest::newRow("another machine, TLS") << "192.168.1.20" << true << true << false;
    QTest::newRow("another machine, no login") << "192.168.1.20" << false << false << false;
    QTest::newRow("loopback") << "127.0.0.1" << true << false << false;
    QTest::newRow("loopback, IPv6") << "::1" << true << false << false;
    QTest::newRow("localhost") << "LocalHost" << true << false << false;
  }
  void credentialsInClearAreWarnedOf() {
    QFETCH(QString, host);
    QFETCH(bool, login);
    QFETCH(bool, tls);
    QFETCH(bool, warned);
    hub::MqttConfig config;
    config.host = host;
    config.tls = tls;
    if (login) {
      config.username = QStringLiteral("hub");
      config.password = QStringLiteral("secret");
    }
    const std::optional<QString> warning = hub::credentialsInClearWarning(config);
    QCOMPARE(warning.has_value(), warned);
    if (warning) {
      QVERIFY2(warning->contains(host), qPrintable(*warning));
      QVERIFY(!warning->contains(QStringLiteral("secret")));
    }
  }

  // With TLS the broker's port is 8883 unless given.
  void tlsPort() {
    hub::MqttConfig config;
    QVERIFY(!hub::readMqttConfig(QJsonObject{{"broker", "broker.example"}, {"tls", true}},
                                 certificates().path("hub.json"), config));
    QCOMPARE(config.port, 8883);
    QVERIFY(config.tls);
    QVERIFY(!hub::readMqttConfig(QJsonObject{{"broker", "broker.example"}},
                                 certificates().path("hub.json"), config));
    QCOMPARE(config.port, 1883);
  }
};

QTEST_MAIN(TestHubMqtt)
#include "test_hub_mqtt.moc"
