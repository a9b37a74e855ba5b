#include "hub/mqtt_config.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QRegularExpression>

#include "hub/config_files.h"
#include "hub/config_keys.h"

namespace hub {
namespace {

// A bundle of a system's CAs is a few hundred kilobytes.
constexpr qint64 kMaxPemBytes = 4 << 20;

// Opens a file holding a secret. One that is not private is refused, as the token file is.
std::optional<QString> openPrivate(QFile& file, const QString& what) {
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("cannot read the %1 %2: %3")
        .arg(what, file.fileName(), file.errorString());
  const SecretFault f = secretFileFault(file);
  if (!f.private_()) return QStringLiteral("the %1 %2 %3").arg(what, f.path, f.fault);
  return std::nullopt;
}

std::optional<QString> checkCertificates(const QString& path, const QString& what) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("cannot read the %1 %2: %3").arg(what, path, file.errorString());
  static const QRegularExpression begin(QStringLiteral("-----BEGIN (TRUSTED )?CERTIFICATE-----"));
  if (!begin.match(QString::fromLatin1(file.read(kMaxPemBytes))).hasMatch())
    return QStringLiteral("the %1 %2 holds no certificate (PEM: -----BEGIN CERTIFICATE-----)")
        .arg(what, path);
  return std::nullopt;
}

std::optional<QString> checkKey(const QString& path) {
  QFile file(path);
  if (auto e = openPrivate(file, QStringLiteral("MQTT key"))) return e;
  const QByteArray text = file.read(kMaxPemBytes);
  if (text.contains("-----BEGIN ENCRYPTED PRIVATE KEY-----") ||
      text.contains("Proc-Type: 4,ENCRYPTED"))
    return QStringLiteral(
               "the MQTT key %1 is locked by a pass phrase, which a service has no one "
               "to ask for: give the hub the key unlocked (openssl pkey -in KEY -out "
               "PLAIN) in a file only its user can read")
        .arg(path);
  static const QRegularExpression begin(QStringLiteral("-----BEGIN ([A-Z]+ )?PRIVATE KEY-----"));
  if (!begin.match(QString::fromLatin1(text)).hasMatch())
    return QStringLiteral("the MQTT key %1 holds no private key (PEM: -----BEGIN PRIVATE KEY-----)")
        .arg(path);
  return std::nullopt;
}

// The TLS files are there and hold what they are for; a key others can read, or one
// locked by a pass phrase, is refused.
std::optional<QString> checkTlsFiles(const MqttConfig& c) {
  if (c.certFile.isEmpty() != c.keyFile.isEmpty())
    return QStringLiteral("mqtt: \"certFile\" and \"keyFile\" go together");
  if (!c.caFile.isEmpty())
    if (auto e = checkCertificates(c.caFile, QStringLiteral("MQTT CA file"))) return e;
  if (!c.certFile.isEmpty()) {
    if (auto e = checkCertificates(c.certFile, QStringLiteral("MQTT certificate"))) return e;
    if (auto e = checkKey(c.keyFile)) return e;
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> parseMqttBroker(const QString& text, MqttConfig& config) {
  QString host = text;
  int port = config.tls ? 8883 : 1883;
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  const bool bracketed = text.startsWith(QLatin1Char('['));
  if (colon > 0 && (!bracketed || text.at(colon - 1) == QLatin1Char(']'))) {
    bool ok = false;
    port = text.mid(colon + 1).toInt(&ok);
    if (!ok || port < 1 || port > 65535)
      return QStringLiteral("--mqtt wants HOST:PORT (127.0.0.1:1883), not \"%1\"").arg(text);
    host = text.left(colon);
  }
  if (bracketed && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
  if (host.isEmpty() || host.contains(QLatin1Char('/')))
    return QStringLiteral("--mqtt wants HOST:PORT (127.0.0.1:1883), not \"%1\"").arg(text);
  config.host = host;
  config.port = port;
  return std::nullopt;
}

std::optional<QString> readMqttCredentials(const QString& path, MqttConfig& config) {
  QFile file(path);
  if (auto e = openPrivate(file, QStringLiteral("MQTT credentials"))) return e;
  const QList<QByteArray> lines = file.read(4096).split('\n');
  config.username = QString::fromUtf8(lines.value(0)).trimmed();
  config.password = QString::fromUtf8(lines.value(1));
  if (config.password.endsWith(QLatin1Char('\r'))) config.password.chop(1);
  if (config.username.isEmpty())
    return QStringLiteral("the MQTT credentials %1 have no user name on their first line")
        .arg(path);
  return std::nullopt;
}

std::optional<QString> credentialsInClearWarning(const MqttConfig& config) {
  if (config.username.isEmpty() || config.tls) return std::nullopt;
  if (config.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
      QHostAddress(config.host).isLoopback())
    return std::nullopt;
  return QStringLiteral(
             "warning: the MQTT user name and password go to %1 in clear, readable on the way "
             "there: turn TLS on (\"tls\": true, with the broker's \"caFile\"), or name a "
             "broker on this machine by 127.0.0.1")
      .arg(config.host);
}

std::optional<QString> readMqttConfig(const QJsonValue& value, const QString& path, MqttConfig& c) {
  const QJsonObject o = value.toObject();
  static const QStringList known{
      QStringLiteral("broker"),          QStringLiteral("credentialsFile"),
      QStringLiteral("caFile"),          QStringLiteral("prefix"),
      QStringLiteral("discoveryPrefix"), QStringLiteral("clientId"),
      QStringLiteral("language"),        QStringLiteral("tls"),
      QStringLiteral("certFile"),        QStringLiteral("keyFile")};
  if (auto e = unknownKey(o, known, path, QStringLiteral("mqtt"))) return e;
  c.caFile = besideConfig(o.value(QStringLiteral("caFile")).toString(), path);
  c.certFile = besideConfig(o.value(QStringLiteral("certFile")).toString(), path);
  c.keyFile = besideConfig(o.value(QStringLiteral("keyFile")).toString(), path);
  const QJsonValue tls = o.value(QStringLiteral("tls"));
  const bool tlsFiles = !c.caFile.isEmpty() || !c.certFile.isEmpty() || !c.keyFile.isEmpty();
  if (!tls.isUndefined() && !tls.isBool())
    return QStringLiteral("%1: mqtt: \"tls\" is true or false").arg(path);
  if (tls.isBool() && !tls.toBool() && tlsFiles)
    return QStringLiteral("%1: mqtt: \"tls\" is false, yet caFile, certFile or keyFile is given")
        .arg(path);
  c.tls = tls.toBool(tlsFiles);
  if (auto e = checkTlsFiles(c)) return QStringLiteral("%1: %2").arg(path, *e);
  if (auto e = parseMqttBroker(o.value(QStringLiteral("broker")).toString(), c))
    return QStringLiteral("%1: mqtt: \"broker\" wants \"HOST:PORT\"").arg(path);
  const QString credentials = o.value(QStringLiteral("credentialsFile")).toString();
  if (!credentials.isEmpty())
    if (auto e = readMqttCredentials(besideConfig(credentials, path), c)) return e;
  c.prefix = o.value(QStringLiteral("prefix")).toString(c.prefix);
  c.discoveryPrefix = o.value(QStringLiteral("discoveryPrefix")).toString(c.discoveryPrefix);
  c.clientId = o.value(QStringLiteral("clientId")).toString();
  const QString language = o.value(QStringLiteral("language")).toString(QStringLiteral("en"));
  if (language != QLatin1String("en") && language != QLatin1String("zh"))
    return QStringLiteral("%1: mqtt: \"language\" is \"en\" or \"zh\"").arg(path);
  c.chinese = language == QLatin1String("zh");
  for (const QString& p : {c.prefix, c.discoveryPrefix})
    if (p.isEmpty() || p.contains(QLatin1Char('+')) || p.contains(QLatin1Char('#')))
      return QStringLiteral("%1: mqtt: a prefix is a topic without '+' or '#'").arg(path);
  return std::nullopt;
}

}  // namespace hub
