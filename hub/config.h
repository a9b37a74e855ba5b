#pragma once
// What the hub serves: the processors it owns, where it listens, who may come in and
// the limits it holds every connection to. Read from a JSON file (--config) and the
// command line, which adds to the file's devices and replaces its listen addresses.
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "hub/mqtt_config.h"
#include "link/setting_text.h"

namespace hub {

struct Subnet {
  QHostAddress address;
  int prefix = 0;
};

struct DeviceConfig {
  QString id;  // stable, used in every URL: letters, digits, '-', '_'
  QString nameZh;
  QString nameEn;
  QString address;  // "/dev/ttyUSB0", "tcp://host:port", "rfc2217://host:port"
  wire::Model model = wire::Model::Stereo;
  // The processor repeats its mute frame in every full report while muted, so a full
  // report without one means not muted (the virtual processor does; for a real unit
  // to be confirmed). Off: mute on/off of a muted processor cannot be made sure of.
  bool muteInReports = true;
};

struct TokenConfig {
  QByteArray token;
  QStringList devices;  // empty: every device
  bool readOnly = false;
};

struct ListenAddress {
  QHostAddress address;
  quint16 port = 0;  // 0: any free port (the hub prints the one it got)
};

struct Limits {
  qsizetype headerBytes = 8 * 1024;  // request line and headers together
  qsizetype bodyBytes = 64 * 1024;
  int idleMsecs = 30'000;  // to deliver a whole request on an open connection
  // From a request head's first byte to its blank line: a client that trickles a head
  // in holds its place no longer than this.
  int headMsecs = 5'000;
  int connectionsPerAddress = 32;
  int connections = 512;                // from all addresses together, on each listener
  qint64 eventQueueBytes = 256 * 1024;  // a WebSocket client further behind is dropped
  // Answers waiting for a client to read them: past this, nothing more is read from it
  // (HTTP or WebSocket) until its queue is back under it, and a queue that does not get
  // there within stalledMsecs closes the connection.
  qint64 answerQueueBytes = 256 * 1024;
  // WebSocket upgrades let in and waiting for their handshake's answer: many phones
  // coming back at once after a Wi-Fi drop wait their turn; beyond, 503 and Retry-After.
  int pendingHandshakes = 1024;
  int stalledMsecs = 10'000;
};

struct HubConfig {
  QList<ListenAddress> listen{{QHostAddress(QHostAddress::LocalHost), 8080}};
  QString unixSocket;  // empty: none
  QList<DeviceConfig> devices;
  QList<TokenConfig> tokens;
  // Clients from these networks need no token; any other needs one.
  QList<Subnet> anonymousNetworks{{QHostAddress(QHostAddress::LocalHost), 8},
                                  {QHostAddress(QHostAddress::LocalHostIPv6), 128}};
  QStringList allowedOrigins;  // web pages allowed in (CORS); none by default
  // Host names a request may be addressed to besides IP addresses and "localhost": a
  // page on another name that resolves to the hub (DNS rebinding) is kept out.
  QStringList hostNames;
  QString presetFolder;
  QString certificate;  // TLS on every TCP listener when both are given
  QString privateKey;
  Limits limits;
  std::optional<MqttConfig> mqtt;  // no bridge to a broker without one
};

// The folder of the Unix socket by default: systemd's RuntimeDirectory, else the user's
// runtime folder, else /tmp/zq-hub-<uid>.
QString defaultUnixSocketPath();
QString defaultPresetFolder();

// Reads a configuration file into `config`; an error message, or nothing.
std::optional<QString> readConfigFile(const QString& path, HubConfig& config);
// Reads a token file: one token a line, optionally followed by "read-only" and
// "devices=a,b"; '#' begins a comment. A file others can read is refused.
std::optional<QString> readTokenFile(const QString& path, QList<TokenConfig>& tokens);
// "room1=/dev/ttyUSB0,model=zq-4,name=Room 1,name-zh=一号厅"
std::optional<DeviceConfig> parseDeviceOption(const QString& text, QString& error);
// "127.0.0.1:8080", "[::1]:8080", "localhost:8080"
// `what` names where the address came from in a message: the option, or a key.
std::optional<ListenAddress> parseListenOption(const QString& text, QString& error,
                                               const QString& what = QStringLiteral("--listen"));

// Whether the configuration is safe and complete: ids unique and well formed, and no
// listener outside loopback unless tokens are configured.
std::optional<QString> checkConfig(const HubConfig& config);

bool isLoopback(const QHostAddress& address);

}  // namespace hub
