/*
 * Turns the program's arguments into a CommandLine: a merged configuration, an error, or a request
 * to end at once. Each step writes into the same HubConfig, in order: the default socket path, the
 * configuration file, then the options, which can so replace or extend what the file gave. The
 * result is checked as a whole at the end. A failing step may leave the configuration half filled,
 * so error and exitNow have to be looked at before config is used.
 */
#include "hub/options.h"

#include <QCommandLineParser>
#include <QTextStream>
#include <algorithm>

namespace hub {

// The list must begin with the program's name, which QCommandLineParser skips. Where an option
// read with value() is given twice, the last one counts.
CommandLine parseCommandLine(const QStringList& arguments) {
  CommandLine result;
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "zq-hub owns the processors' lines and lets clients in over HTTP and WebSocket "
      "(API under /api/v1)."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show the options and end."));
  const QCommandLineOption version(QStringLiteral("version"),
                                   QStringLiteral("Show the version and end."));
  const QCommandLineOption config(QStringLiteral("config"),
                                  QStringLiteral("Read the configuration FILE (JSON)."),
                                  QStringLiteral("FILE"));
  const QCommandLineOption listen(
      QStringLiteral("listen"),
      QStringLiteral("Listen on ADDRESS:PORT (may be repeated; replaces the "
                     "file's; default 127.0.0.1:8080)."),
      QStringLiteral("ADDRESS:PORT"));
  const QCommandLineOption device(
      QStringLiteral("device"),
      QStringLiteral("A processor: ID=ADDRESS[,model=zq-4][,name=NAME][,name-zh=NAME] "
                     "(may be repeated)."),
      QStringLiteral("SPEC"));
  const QCommandLineOption tokenFile(QStringLiteral("token-file"),
                                     QStringLiteral("Read bearer tokens from FILE, one a line."),
                                     QStringLiteral("FILE"));
  const QCommandLineOption unixSocket(
      QStringLiteral("unix-socket"),
      QStringLiteral("The Unix socket's PATH (default: in the runtime folder)."),
      QStringLiteral("PATH"));
  const QCommandLineOption noUnixSocket(QStringLiteral("no-unix-socket"),
                                        QStringLiteral("No Unix socket."));
  const QCommandLineOption presets(QStringLiteral("presets"),
                                   QStringLiteral("Keep presets in FOLDER."),
                                   QStringLiteral("FOLDER"));
  const QCommandLineOption mqtt(
      QStringLiteral("mqtt"),
      QStringLiteral("Bridge to the MQTT broker at HOST:PORT (replaces the file's broker)."),
      QStringLiteral("HOST:PORT"));
  const QCommandLineOption mqttCredentials(
      QStringLiteral("mqtt-credentials"),
      QStringLiteral("Read the broker's user name and password from FILE (two lines)."),
      QStringLiteral("FILE"));
  const QCommandLineOption verbose(
      QStringLiteral("verbose"),
      QStringLiteral("Log every frame on the line of the device ID, one line each."),
      QStringLiteral("ID"));
  parser.addOptions({help, version, config, listen, device, tokenFile, unixSocket, noUnixSocket,
                     presets, mqtt, mqttCredentials, verbose});
  // parse() only records an error, where process() would print it and end the program. This comes
  // before help, so an unknown option beside --help gives the error alone.
  if (!parser.parse(arguments)) {
    result.error = parser.errorText();
    return result;
  }
  if (!parser.positionalArguments().isEmpty()) {
    result.error =
        QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first());
    return result;
  }
  QTextStream out(stdout);
  if (parser.isSet(help)) {
    out << parser.helpText();
    result.exitNow = true;
    return result;
  }
  if (parser.isSet(version)) {
    out << "zq-hub " << ZQ_VERSION << '\n';
    result.exitNow = true;
    return result;
  }
  HubConfig& c = result.config;
  c.unixSocket = defaultUnixSocketPath();
  if (parser.isSet(config))
    if (auto e = readConfigFile(parser.value(config), c)) {
      result.error = *e;
      return result;
    }
  if (parser.isSet(listen)) {
    // The file's addresses go once, before the loop adds each one given: two in the file and one
    // --listen leave one.
    c.listen.clear();
    for (const QString& l : parser.values(listen)) {
      const auto a = parseListenOption(l, result.error);
      if (!a) return result;
      c.listen << *a;
    }
  }
  // Devices add to the file's, unlike listening addresses: two in the file and one --device make
  // three.
  for (const QString& d : parser.values(device)) {
    const auto dc = parseDeviceOption(d, result.error);
    if (!dc) return result;
    c.devices << *dc;
  }
  if (parser.isSet(tokenFile))
    if (auto e = readTokenFile(parser.value(tokenFile), c.tokens)) {
      result.error = *e;
      return result;
    }
  if (parser.isSet(unixSocket)) c.unixSocket = parser.value(unixSocket);
  // Comes after --unix-socket, so that this option wins when both are given; an empty path stands
  // for no socket.
  if (parser.isSet(noUnixSocket)) c.unixSocket.clear();
  if (parser.isSet(presets)) c.presetFolder = parser.value(presets);
  if (parser.isSet(mqtt)) {
    // An entry from the file is kept and handed to parseMqttBroker to change; a new one is made
    // only where there was none.
    if (!c.mqtt) c.mqtt.emplace();
    if (auto e = parseMqttBroker(parser.value(mqtt), *c.mqtt)) {
      result.error = *e;
      return result;
    }
  }
  if (parser.isSet(mqttCredentials)) {
    // Has to follow the --mqtt step, which may have just made the entry; a broker from the file
    // will do as well.
    if (!c.mqtt) {
      result.error = QStringLiteral("--mqtt-credentials needs a broker (--mqtt)");
      return result;
    }
    if (auto e = readMqttCredentials(parser.value(mqttCredentials), *c.mqtt)) {
      result.error = *e;
      return result;
    }
  }
  // An error here does not return at once, which is why the --verbose check below sets its own
  // only while error is still empty.
  if (auto e = checkConfig(c)) result.error = *e;
  if (parser.isSet(verbose)) {
    result.verboseDevice = parser.value(verbose);
    const bool known =
        std::any_of(c.devices.cbegin(), c.devices.cend(),
                    [&](const DeviceConfig& d) { return d.id == result.verboseDevice; });
    if (!known && result.error.isEmpty())
      result.error =
          QStringLiteral("--verbose %1: there is no such device").arg(result.verboseDevice);
  }
  return result;
}

}  // namespace hub
