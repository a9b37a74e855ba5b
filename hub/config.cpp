/*
 * Turns the JSON configuration, the token file and the command line's device and listen texts into
 * a HubConfig, and judges the result. readConfigFile and readTokenFile return an error message, or
 * nothing on success; the two option parsers return the value and put the message in `error`.
 * Reading looks at one entry at a time, so rules that span entries, such as unique ids or tokens
 * naming real devices, are left to checkConfig, which has to run once every source has been
 * merged. After an error the output may be partly filled and should not be used.
 */
#include "hub/config.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include "hub/config_files.h"
#include "hub/config_keys.h"

namespace hub {

namespace {
// What replaced lending a line to the panel, for a configuration that still asks for it.
QString lendingGone() {
  return QStringLiteral(
      "a panel reaches a device through the hub now, as a peer of every other client: give "
      "it the port hub://HOST:PORT/ID (or hub+unix:SOCKET#ID)");
}
}  // namespace
namespace {

bool validId(const QString& id) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return re.match(id).hasMatch();
}

std::optional<Subnet> parseSubnet(const QString& text) {
  const auto [address, prefix] = QHostAddress::parseSubnet(text);
  if (address.isNull()) return std::nullopt;
  return Subnet{address, prefix};
}

// Fills `d` from one entry of "devices" and returns the first error. The id is only copied: its
// form and uniqueness are checked in checkConfig.
std::optional<QString> readDevice(const QJsonObject& o, DeviceConfig& d) {
  d.id = o.value(QStringLiteral("id")).toString();
  d.address = o.value(QStringLiteral("port")).toString();
  const QJsonValue name = o.value(QStringLiteral("name"));
  if (name.isObject()) {
    d.nameZh = name.toObject().value(QStringLiteral("zh")).toString();
    d.nameEn = name.toObject().value(QStringLiteral("en")).toString();
  } else {
    // A plain string names the device in both languages. Without "name" both stay empty, and the
    // lines below fill them.
    d.nameZh = d.nameEn = name.toString();
  }
  // English first, then Chinese: a device with only a Chinese name shows it in both, and one with
  // no name shows its id in both. The next line relies on nameEn being filled by now.
  if (d.nameEn.isEmpty()) d.nameEn = d.nameZh.isEmpty() ? d.id : d.nameZh;
  if (d.nameZh.isEmpty()) d.nameZh = d.nameEn;
  const QString model = o.value(QStringLiteral("model")).toString(QStringLiteral("zq-5100"));
  const auto m = wire::modelFromName(model);
  if (!m) return QStringLiteral("device \"%1\": unknown model \"%2\"").arg(d.id, model);
  d.model = *m;
  const QJsonValue muteInReports = o.value(QStringLiteral("muteInReports"));
  // Tested by type because toBool(true) below would quietly turn a value such as "false" in quotes
  // into true.
  if (!muteInReports.isUndefined() && !muteInReports.isBool())
    return QStringLiteral("device \"%1\": \"muteInReports\" is true or false").arg(d.id);
  d.muteInReports = muteInReports.toBool(true);
  if (o.contains(QStringLiteral("lend")))
    return QStringLiteral("device \"%1\": \"lend\" is gone: %2").arg(d.id, lendingGone());
  if (d.address.isEmpty()) return QStringLiteral("device \"%1\" has no \"port\"").arg(d.id);
  return std::nullopt;
}

// ("lend" is known: it is gone, and the device's reading says what took its place.)
const QStringList kDeviceKeys{
    QStringLiteral("id"),    QStringLiteral("name"),          QStringLiteral("port"),
    QStringLiteral("model"), QStringLiteral("muteInReports"), QStringLiteral("lend")};
const QStringList kTokenKeys{QStringLiteral("token"), QStringLiteral("readOnly"),
                             QStringLiteral("devices")};

// An entry of a list ("devices[1]"), named by its id where it has one, and its name.
std::optional<QString> unknownEntryKey(const QJsonObject& entry, const QString& path, QString where,
                                       const QStringList& known) {
  const QString id = entry.value(QStringLiteral("id")).toString();
  // For the second device with the id room1, `where` becomes devices[1] ("room1"), so the message
  // can be matched to the entry without counting.
  if (!id.isEmpty()) where += QStringLiteral(" (\"%1\")").arg(id);
  if (auto e = unknownKey(entry, known, path, where)) return e;
  // Only a name given per language has keys of its own to check; a plain string passes.
  if (const QJsonValue name = entry.value(QStringLiteral("name")); name.isObject())
    if (auto e = unknownKey(name.toObject(), {QStringLiteral("zh"), QStringLiteral("en")}, path,
                            where + QStringLiteral(".name")))
      return e;
  return std::nullopt;
}

std::optional<QString> readToken(const QJsonObject& o, TokenConfig& t) {
  t.token = o.value(QStringLiteral("token")).toString().toUtf8();
  t.readOnly = o.value(QStringLiteral("readOnly")).toBool(false);
  for (const QJsonValue& v : o.value(QStringLiteral("devices")).toArray())
    t.devices << v.toString();
  // The same minimum as in readTokenFile, so a token cannot be shorter by being written in the
  // other place.
  if (t.token.size() < 16) return QStringLiteral("a token must have at least 16 characters");
  return std::nullopt;
}

}  // namespace

bool isLoopback(const QHostAddress& address) {
  bool v4 = false;
  const quint32 ip = address.toIPv4Address(&v4);  // also a v4-mapped v6 address
  if (v4) return (ip >> 24) == 127;
  return address.isLoopback();
}

// The first variable that is set wins. RUNTIME_DIRECTORY may list several folders with colons
// between them, and the first is used: "/run/a:/run/b" gives /run/a/hub.sock. The /tmp fallback
// carries the user id, so hubs of different users get different paths.
QString defaultUnixSocketPath() {
  // systemd's RuntimeDirectory= is ours alone.
  const QString systemd = qEnvironmentVariable("RUNTIME_DIRECTORY").section(QLatin1Char(':'), 0, 0);
  if (!systemd.isEmpty()) return systemd + QStringLiteral("/hub.sock");
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return runtime + QStringLiteral("/zq-hub/hub.sock");
  return QStringLiteral("/tmp/zq-hub-%1/hub.sock").arg(getuid());
}

// Follows the same pattern as defaultUnixSocketPath: systemd's state folder first, then the user's
// data folder, with ~/.local/share where XDG_DATA_HOME is not set.
QString defaultPresetFolder() {
  const QString state = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
  if (!state.isEmpty()) return state + QStringLiteral("/presets");
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
  return data + QStringLiteral("/zq-hub/presets");
}

// Reads the file on top of what `c` already holds. Devices, tokens, origins and host names are
// appended; "listen" and "anonymousNetworks" replace the present list when their key is there. The
// file must be read before command line values are applied, or it could overwrite them.
std::optional<QString> readConfigFile(const QString& path, HubConfig& c) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // systemd passes only the files that were in the configuration folder at the start.
    if (isCredential(path))
      return QStringLiteral(
                 "cannot read %1: %2 (the service reads the files of its configuration "
                 "folder when it starts: put hub.json there and restart it)")
          .arg(path, file.errorString());
    return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
  }
  constexpr qint64 kMaxConfigBytes = 1 << 20;
  // One byte more than the limit is asked for, which tells a file of exactly 1048576 bytes,
  // accepted, from a longer one without reading the rest.
  const QByteArray text = file.read(kMaxConfigBytes + 1);
  if (text.size() > kMaxConfigBytes) return QStringLiteral("%1 is larger than 1 MB").arg(path);
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  // Catches both text that does not parse, which gives a null document, and valid JSON of another
  // kind, such as an array.
  if (!doc.isObject())
    return QStringLiteral("%1 is not a JSON object: %2").arg(path, error.errorString());
  const QJsonObject o = doc.object();
  static const QStringList known{QStringLiteral("listen"),
                                 QStringLiteral("unixSocket"),
                                 QStringLiteral("devices"),
                                 QStringLiteral("tokens"),
                                 QStringLiteral("tokenFile"),
                                 QStringLiteral("anonymousNetworks"),
                                 QStringLiteral("allowedOrigins"),
                                 QStringLiteral("presets"),
                                 QStringLiteral("tls"),
                                 QStringLiteral("limits"),
                                 QStringLiteral("hostNames"),
                                 QStringLiteral("mqtt")};
  // Comes before anything is stored, so a misspelled key is an error and not a setting that
  // silently keeps its default.
  if (auto e = unknownKey(o, known, path)) return e;

  if (o.contains(QStringLiteral("listen"))) {
    // The default loopback address goes as soon as the key is present, so an empty list means no
    // TCP listener from this file.
    c.listen.clear();
    for (const QJsonValue& v : o.value(QStringLiteral("listen")).toArray()) {
      QString e;
      // An entry that is not a string reads as empty text, which has no port and is refused.
      const auto l = parseListenOption(v.toString(), e, QStringLiteral("the key \"listen\""));
      if (!l) return QStringLiteral("%1: %2").arg(path, e);
      c.listen << *l;
    }
  }
  if (o.contains(QStringLiteral("unixSocket")))
    c.unixSocket = o.value(QStringLiteral("unixSocket")).toString();
  const QJsonArray devices = o.value(QStringLiteral("devices")).toArray();
  for (qsizetype i = 0; i < devices.size(); ++i) {
    const QJsonObject entry = devices[i].toObject();
    // Keys are checked before values, so a misspelled "port" is reported as the unknown key it is
    // and not as a missing port. An entry that is not an object reads as an empty one and fails in
    // readDevice for want of a port.
    if (auto e = unknownEntryKey(entry, path, QStringLiteral("devices[%1]").arg(i), kDeviceKeys))
      return e;
    DeviceConfig d;
    if (auto e = readDevice(entry, d)) return QStringLiteral("%1: %2").arg(path, *e);
    c.devices << d;
  }
  // Tokens written in the configuration make it as secret as a token file.
  if (!o.value(QStringLiteral("tokens")).toArray().isEmpty()) {
    // Judges the open file, not its path again, so the check is on the very file the text came
    // from. The message has two paths because the fault may lie with the original of a systemd
    // credential and not with the copy read here.
    const SecretFault f = secretFileFault(file);
    if (!f.private_())
      return QStringLiteral("%1 holds tokens, and %2 %3").arg(path, f.path, f.fault);
  }
  const QJsonArray tokens = o.value(QStringLiteral("tokens")).toArray();
  for (qsizetype i = 0; i < tokens.size(); ++i) {
    const QJsonObject entry = tokens[i].toObject();
    if (auto e = unknownEntryKey(entry, path, QStringLiteral("tokens[%1]").arg(i), kTokenKeys))
      return e;
    TokenConfig t;
    if (auto e = readToken(entry, t)) return QStringLiteral("%1: %2").arg(path, *e);
    c.tokens << t;
  }
  if (o.contains(QStringLiteral("tokenFile"))) {
    const QString tokenPath = besideConfig(o.value(QStringLiteral("tokenFile")).toString(), path);
    // Appends to the list, so tokens from the configuration and from the token file are valid
    // together.
    if (auto e = readTokenFile(tokenPath, c.tokens)) return e;
  }
  if (o.contains(QStringLiteral("anonymousNetworks"))) {
    // The loopback defaults are dropped too: an empty list means that local clients need a token
    // as well.
    c.anonymousNetworks.clear();
    for (const QJsonValue& v : o.value(QStringLiteral("anonymousNetworks")).toArray()) {
      const auto s = parseSubnet(v.toString());
      if (!s) return QStringLiteral("%1: not a network: \"%2\"").arg(path, v.toString());
      c.anonymousNetworks << *s;
    }
  }
  for (const QJsonValue& v : o.value(QStringLiteral("allowedOrigins")).toArray())
    c.allowedOrigins << v.toString();
  // Host names do not depend on case, so they are kept in lower case as one common form.
  for (const QJsonValue& v : o.value(QStringLiteral("hostNames")).toArray())
    c.hostNames << v.toString().toLower();
  if (o.contains(QStringLiteral("presets")))
    c.presetFolder = o.value(QStringLiteral("presets")).toString();
  const QJsonObject tls = o.value(QStringLiteral("tls")).toObject();
  if (auto e = unknownKey(tls, {QStringLiteral("certificate"), QStringLiteral("key")}, path,
                          QStringLiteral("tls")))
    return e;
  // Set whether or not "tls" is present. Without it both paths become empty, which checkConfig
  // accepts as no TLS, and a path already in `c` is lost.
  c.certificate = besideConfig(tls.value(QStringLiteral("certificate")).toString(), path);
  c.privateKey = besideConfig(tls.value(QStringLiteral("key")).toString(), path);
  if (o.contains(QStringLiteral("mqtt"))) {
    // The key's presence is what creates the MQTT part; readMqttConfig then fills a fresh one with
    // its defaults.
    c.mqtt.emplace();
    if (auto e = readMqttConfig(o.value(QStringLiteral("mqtt")), path, *c.mqtt)) return e;
  }
  const QJsonObject l = o.value(QStringLiteral("limits")).toObject();
  if (auto e = unknownKey(l,
                          {QStringLiteral("headerBytes"), QStringLiteral("bodyBytes"),
                           QStringLiteral("idleMsecs"), QStringLiteral("connectionsPerAddress"),
                           QStringLiteral("connections"), QStringLiteral("eventQueueBytes")},
                          path, QStringLiteral("limits")))
    return e;
  // Each present limit is its own fallback: a missing key, or a value that is not a whole number,
  // leaves it as it was. {"idleMsecs": 1000} thus changes that one limit alone. Values too small
  // are let through here and refused in checkConfig.
  c.limits.headerBytes = l.value(QStringLiteral("headerBytes")).toInteger(c.limits.headerBytes);
  c.limits.bodyBytes = l.value(QStringLiteral("bodyBytes")).toInteger(c.limits.bodyBytes);
  c.limits.idleMsecs = l.value(QStringLiteral("idleMsecs")).toInt(c.limits.idleMsecs);
  c.limits.connectionsPerAddress =
      l.value(QStringLiteral("connectionsPerAddress")).toInt(c.limits.connectionsPerAddress);
  c.limits.connections = l.value(QStringLiteral("connections")).toInt(c.limits.connections);
  c.limits.eventQueueBytes =
      l.value(QStringLiteral("eventQueueBytes")).toInteger(c.limits.eventQueueBytes);
  c.limits.headMsecs = l.value(QStringLiteral("headMsecs")).toInt(c.limits.headMsecs);
  c.limits.answerQueueBytes =
      l.value(QStringLiteral("answerQueueBytes")).toInteger(c.limits.answerQueueBytes);
  c.limits.stalledMsecs = l.value(QStringLiteral("stalledMsecs")).toInt(c.limits.stalledMsecs);
  c.limits.pendingHandshakes =
      l.value(QStringLiteral("pendingHandshakes")).toInt(c.limits.pendingHandshakes);
  return std::nullopt;
}

// Appends one entry to `tokens` for each line that holds a token. When a line is refused, the
// tokens of the lines before it are already in the list.
std::optional<QString> readTokenFile(const QString& path, QList<TokenConfig>& tokens) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return QStringLiteral("cannot read the token file %1: %2").arg(path, file.errorString());
  // Checked on the open file before a line is read, so no token from a file that others can read
  // gets into the list.
  const SecretFault f = secretFileFault(file);
  if (!f.private_()) return QStringLiteral("the token file %1 %2").arg(f.path, f.fault);
  int lineNumber = 0;
  while (!file.atEnd()) {
    // Counted before blank and comment lines are skipped, so that the number in a message matches
    // an editor's.
    ++lineNumber;
    QByteArray line = file.readLine(4096).trimmed();
    const int hash = line.indexOf('#');
    // A '#' ends the line wherever it stands, even inside a word, so a token cannot contain one.
    if (hash >= 0) line.truncate(hash);
    // simplified() turns tabs and runs of blanks into single spaces, so no empty words arise
    // between others. A blank line still splits into one empty word, which the next line skips.
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.isEmpty() || words.first().isEmpty()) continue;
    TokenConfig t;
    t.token = words.first();
    for (qsizetype i = 1; i < words.size(); ++i) {
      if (words[i] == "read-only")
        t.readOnly = true;
      else if (words[i].startsWith("devices="))
        t.devices = QString::fromUtf8(words[i].mid(8)).split(QLatin1Char(','), Qt::SkipEmptyParts);
      else
        return QStringLiteral("%1:%2: not understood: \"%3\"")
            .arg(path)
            .arg(lineNumber)
            .arg(QString::fromUtf8(words[i]));
    }
    // The message gives the line's number and leaves the token itself out.
    if (t.token.size() < 16)
      return QStringLiteral("%1:%2: a token must have at least 16 characters")
          .arg(path)
          .arg(lineNumber);
    tokens << t;
  }
  return std::nullopt;
}

// Splits at the first '=' and then at commas, so neither the address nor a name can hold a comma.
// "room1=/dev/ttyUSB0,model=zq-4" gives the id room1, the address /dev/ttyUSB0 and one setting to
// read. The id's form is left to checkConfig.
std::optional<DeviceConfig> parseDeviceOption(const QString& text, QString& error) {
  const qsizetype eq = text.indexOf(QLatin1Char('='));
  // Zero is refused as well as -1: the text then begins with '=' and has no id.
  if (eq <= 0) {
    error = QStringLiteral("--device wants ID=ADDRESS, not \"%1\"").arg(text);
    return std::nullopt;
  }
  DeviceConfig d;
  d.id = text.left(eq);
  const QStringList parts = text.mid(eq + 1).split(QLatin1Char(','));
  d.address = parts.value(0);
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QString key = parts[i].section(QLatin1Char('='), 0, 0);
    // Takes everything after the first '=', so "name=A=B" gives the name "A=B".
    const QString value = parts[i].section(QLatin1Char('='), 1);
    if (key == QLatin1String("model")) {
      const auto m = wire::modelFromName(value);
      if (!m) {
        error = QStringLiteral("unknown model \"%1\" (zq-5100 or zq-4)").arg(value);
        return std::nullopt;
      }
      d.model = *m;
    } else if (key == QLatin1String("lend")) {
      error = QStringLiteral("--device %1: lend= is gone: %2").arg(d.id, lendingGone());
      return std::nullopt;
    } else if (key == QLatin1String("name")) {
      d.nameEn = value;
    } else if (key == QLatin1String("name-zh")) {
      d.nameZh = value;
    } else {
      error =
          QStringLiteral("--device %1: unknown \"%2\" (model=, name=, name-zh=)").arg(d.id, key);
      return std::nullopt;
    }
  }
  if (d.address.isEmpty()) {
    error = QStringLiteral("--device %1 has no address").arg(d.id);
    return std::nullopt;
  }
  // The same fallback as in readDevice, so a device is named alike whichever way it was given.
  if (d.nameEn.isEmpty()) d.nameEn = d.nameZh.isEmpty() ? d.id : d.nameZh;
  if (d.nameZh.isEmpty()) d.nameZh = d.nameEn;
  return d;
}

std::optional<ListenAddress> parseListenOption(const QString& text, QString& error,
                                               const QString& what) {
  // The last colon, since an IPv6 address has colons of its own: in "[::1]:8080" it is at index 5,
  // which leaves "[::1]" as host and "8080" as port.
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  bool ok = false;
  // With no colon, or nothing before it, `ok` stays false and the text is refused below. Port 0
  // passes and means any free port.
  const uint port = colon > 0 ? text.mid(colon + 1).toUInt(&ok) : 0;
  QString host = text.left(colon);
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
    host = host.mid(1, host.size() - 2);
  // QHostAddress takes only numeric addresses and looks no names up, so this one name is
  // translated by hand; other host names end as a null address and an error.
  if (host == QLatin1String("localhost")) host = QStringLiteral("127.0.0.1");
  const QHostAddress address(host);
  // toUInt accepts larger numbers than a port can have. Without the range test, 70000 would be cut
  // down to port 4464 by the cast.
  if (!ok || port > 65535 || address.isNull()) {
    error = QStringLiteral("%1 wants ADDRESS:PORT (127.0.0.1:8080, [::1]:8080), not \"%2\"")
                .arg(what, text);
    return std::nullopt;
  }
  return ListenAddress{address, static_cast<quint16>(port)};
}

// Looks at the merged configuration and returns the first rule it breaks, changing nothing.
std::optional<QString> checkConfig(const HubConfig& c) {
  QStringList ids;
  for (const DeviceConfig& d : c.devices) {
    if (!validId(d.id))
      return QStringLiteral("device id \"%1\": use 1 to 64 letters, digits, '-' or '_'").arg(d.id);
    if (ids.contains(d.id)) return QStringLiteral("device id \"%1\" is given twice").arg(d.id);
    // The list must be complete before the tokens are checked against it below.
    ids << d.id;
  }
  for (const TokenConfig& t : c.tokens)
    for (const QString& id : t.devices)
      if (!ids.contains(id))
        return QStringLiteral("a token names the unknown device \"%1\"").arg(id);
  if (c.tokens.isEmpty())
    for (const ListenAddress& l : c.listen)
      if (!isLoopback(l.address))
        return QStringLiteral(
                   "refusing to listen on %1 without a token: anyone on that network could "
                   "control the processors (give --token-file, or listen on 127.0.0.1)")
            .arg(l.address.toString());
  if (c.certificate.isEmpty() != c.privateKey.isEmpty())
    return QStringLiteral("TLS needs both a certificate and a key");
  // These floors also catch zero and negative values from the file. The total of connections may
  // not be below the share of one address: 32 per address with 16 in total is refused.
  if (c.limits.headerBytes < 1024 || c.limits.bodyBytes < 1024 || c.limits.idleMsecs < 50 ||
      c.limits.connectionsPerAddress < 1 || c.limits.connections < c.limits.connectionsPerAddress ||
      c.limits.eventQueueBytes < 4096 || c.limits.headMsecs < 50 ||
      c.limits.answerQueueBytes < 4096 || c.limits.stalledMsecs < 50 ||
      c.limits.pendingHandshakes < 1)
    return QStringLiteral("a limit is too small to serve anything");
  return std::nullopt;
}

}  // namespace hub
