#include "hub/mqtt_config.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace hub {
namespace {

QString besideConfig(const QString& file, const QString& configPath) {
  if (file.isEmpty() || !QFileInfo(file).isRelative()) return file;
  return QFileInfo(configPath).dir().filePath(file);
}

}  // namespace

std::optional<QString> parseMqttBroker(const QString& text, MqttConfig& config) {
  QString host = text;
  int port = config.caFile.isEmpty() ? 1883 : 8883;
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
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("cannot read the MQTT credentials %1: %2").arg(path, file.errorString());
  struct stat st {};
  if (fstat(file.handle(), &st) == 0 && (st.st_mode & S_IROTH))
    return QStringLiteral("the MQTT credentials %1 can be read by every user: chmod o-r it first")
        .arg(path);
  const QList<QByteArray> lines = file.read(4096).split('\n');
  config.username = QString::fromUtf8(lines.value(0)).trimmed();
  config.password = QString::fromUtf8(lines.value(1));
  if (config.password.endsWith(QLatin1Char('\r'))) config.password.chop(1);
  if (config.username.isEmpty())
    return QStringLiteral("the MQTT credentials %1 have no user name on their first line")
        .arg(path);
  return std::nullopt;
}

std::optional<QString> readMqttConfig(const QJsonValue& value, const QString& path, MqttConfig& c) {
  const QJsonObject o = value.toObject();
  static const QStringList known{
      QStringLiteral("broker"),  QStringLiteral("credentialsFile"), QStringLiteral("caFile"),
      QStringLiteral("prefix"),  QStringLiteral("discoveryPrefix"), QStringLiteral("clientId"),
      QStringLiteral("language")};
  for (const QString& key : o.keys())
    if (!known.contains(key)) return QStringLiteral("%1: mqtt: unknown key \"%2\"").arg(path, key);
  c.caFile = besideConfig(o.value(QStringLiteral("caFile")).toString(), path);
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
