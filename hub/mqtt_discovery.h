#pragma once
// Home Assistant's MQTT discovery: for one processor, a configuration message per
// entity under the discovery prefix (retained), so that the processor appears as a
// device with a number for each continuous setting (volumes, equaliser bands, ...), a
// select for each selector (music input, vocal cancel, key, feedback mode, surround
// mode), a switch for mute and a button for recalling each effect mode. Everything in
// them comes from the catalogue and the setting texts. Each entity's unique id and its
// device's identifier include the hub's client id.
#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

#include "hub/api.h"
#include "hub/mqtt_config.h"

namespace hub {

struct DiscoveryMessage {
  QString topic;
  QByteArray payload;  // JSON
};

QList<DiscoveryMessage> discoveryMessages(const DeviceConfig& device, const MqttConfig& config,
                                          const QString& clientId);

}  // namespace hub
