#pragma once
// The hub's MQTT bridge as configured: the broker, the credentials (read from a file,
// never given on the command line), TLS, the topic prefixes and the language of the
// names Home Assistant shows.
#include <QJsonValue>
#include <QString>
#include <optional>

namespace hub {

struct MqttConfig {
  QString host;
  int port = 1883;
  QString username;
  QString password;
  // TLS: on with a CA file or a client certificate, or by "tls": true alone, which
  // trusts the system's CAs (a public broker).
  bool tls = false;
  QString caFile;             // the CAs the broker's certificate must be signed by
  QString certFile, keyFile;  // the hub's own certificate, for a broker that asks for one
  QString prefix = QStringLiteral("zq");
  QString discoveryPrefix = QStringLiteral("homeassistant");
  QString clientId;      // empty: "zq-hub-" and the host's name
  bool chinese = false;  // the names of devices and entities
};

// "HOST:PORT", "HOST" (port 1883, 8883 with TLS) or "[::1]:1883", into `config`; an
// error or nothing.
std::optional<QString> parseMqttBroker(const QString& text, MqttConfig& config);
// The "mqtt" object of the configuration file at `path` (relative file names are read
// from the file's folder); an error or nothing.
std::optional<QString> readMqttConfig(const QJsonValue& value, const QString& path,
                                      MqttConfig& config);
// A file of two lines, the user name and the password. A file others can read is refused.
std::optional<QString> readMqttCredentials(const QString& path, MqttConfig& config);
// A warning when the user name and password would cross the network in clear: given,
// without TLS, for a broker not on this machine (a loopback address or "localhost";
// a name is taken for another machine). Nothing otherwise.
std::optional<QString> credentialsInClearWarning(const MqttConfig& config);

}  // namespace hub
