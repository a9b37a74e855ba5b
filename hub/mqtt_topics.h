#pragma once
// The hub's MQTT topics for one device, under the configured prefix:
//   PREFIX/ID/availability       "online" or "offline" (retained)
//   PREFIX/ID/line               the line's state, as the API names it (retained)
//   PREFIX/ID/SETTING            a setting's value as the API gives it (retained)
//   PREFIX/ID/Mute               "true" or "false" (retained)
//   PREFIX/ID/Mute/known         how: "reported", "toggled here", "inferred from a full
//                                report" or "unknown" (retained)
//   PREFIX/ID/effect-mode        the current mode, 1 .. 5, empty for none (retained)
//   PREFIX/ID/SETTING/set        a new value: 15, "CD", or an API request {"step": 1}
//   PREFIX/ID/Mute/set           "true", "false", "on" or "off"
//   PREFIX/ID/effect-mode/set    1 .. 5: recall that effect mode
//   PREFIX/ID/preset/set         a preset's name: send it to the processor
//   PREFIX/ID/error              why a command was refused (not retained)
// and PREFIX/hub/CLIENT/status, "online" while the hub is connected (the broker's last
// will sets "offline" when it vanishes), and PREFIX/hub/CLIENT/discovery, the discovery
// topics the hub announced last (retained), so that those it no longer announces (a
// processor taken out of the configuration) are cleared at its next start.
#include <QString>

namespace hub {

struct MqttTopics {
  QString prefix;
  QString device;

  QString base() const { return prefix + QLatin1Char('/') + device; }
  QString of(const QString& what) const { return base() + QLatin1Char('/') + what; }
  QString command(const QString& what) const { return of(what) + QStringLiteral("/set"); }
};

inline QString hubStatusTopic(const QString& prefix, const QString& clientId) {
  return prefix + QStringLiteral("/hub/") + clientId + QStringLiteral("/status");
}

inline QString hubDiscoveryTopic(const QString& prefix, const QString& clientId) {
  return prefix + QStringLiteral("/hub/") + clientId + QStringLiteral("/discovery");
}

}  // namespace hub
