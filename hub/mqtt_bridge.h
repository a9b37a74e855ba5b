#pragma once
// The hub on an MQTT broker: every processor's state as retained topics, sent whole on
// each connect and change by change as it happens (whoever made it: the front panel,
// the API, a desktop panel, MQTT), commands from the `…/set` topics carried out through
// the API as any client's would be, and Home Assistant's discovery, announced again
// when Home Assistant says it has come online. The broker's absence never holds up
// the hub: the connection has a thread of its own (see MqttClient).
#include <QObject>
#include <memory>

#include "hub/api.h"
#include "hub/mqtt_client.h"
#include "hub/mqtt_config.h"

namespace hub {

class MqttBridge : public QObject {
  Q_OBJECT
 public:
  MqttBridge(Api& api, MqttConfig config, QObject* parent = nullptr);
  ~MqttBridge() override;

  bool start(QString& error);
  // Tells the broker the devices are going offline, then disconnects.
  void stop();

  QString clientId() const { return clientId_; }
  // A message from the broker: a command for a device, or Home Assistant's status.
  void onMessage(const QString& topic, const QByteArray& payload);

 signals:
  // For the hub's log: connected, or the reason it is not.
  void statusChanged(const QString& text);

 private:
  void onConnected();
  void publishDevice(const DeviceEntry& d);
  void publishDiscovery();
  QStringList discoveryTopics() const;
  // Clears the discovery topics of a list announced before that are no longer announced.
  void clearStaleDiscovery(const QByteArray& announcedBefore);
  void publishSetting(const DeviceEntry& d, int parameter, int valueByte);
  void publishLine(const DeviceEntry& d);
  void publishReason(const DeviceEntry& d);
  void publishEffectMode(const DeviceEntry& d);
  void command(const DeviceEntry& d, const QString& what, const QByteArray& payload);
  void publish(const QString& topic, const QByteArray& payload, bool retain = true);

  Api& api_;
  MqttConfig config_;
  QString clientId_;
  std::unique_ptr<MqttClient> client_;
  bool connected_ = false;
  QString lastStatus_;
};

// What a `…/set` payload asks of a setting, as the API's request body:
// "15" -> {"value": 15}, "CD" -> {"text": "CD"}, a JSON object as it is.
QByteArray settingRequestBody(const QByteArray& payload);

}  // namespace hub
