// zq-hub: the processors' lines, shared with many clients over HTTP and WebSocket.
#include <QCoreApplication>
#include <QTextStream>
#include <memory>
#include <vector>

#include "hub/hub.h"
#include "hub/line_log.h"
#include "hub/line_thread.h"
#include "hub/log.h"
#include "hub/mqtt_bridge.h"
#include "hub/options.h"
#include "platform/termination_signals.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("zq-hub"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ZQ_VERSION));
  using hub::Priority;
  const hub::CommandLine line = hub::parseCommandLine(app.arguments());
  if (line.exitNow) return line.exitStatus;
  if (!line.error.isEmpty()) {
    hub::log(Priority::Error, line.error);
    return 2;
  }
  // The lines run on a thread of their own; the service sees them through mirrors, and
  // goes before them.
  hub::LineThread lines;
  QList<hub::Processor*> list;
  for (const hub::DeviceConfig& d : line.config.devices) {
    QString why;
    std::function<void(const QString&)> trace;
    if (d.id == line.verboseDevice)
      trace = [id = d.id](const QString& frame) {  // on the lines' thread
        hub::log(Priority::Debug, id + QStringLiteral(": ") + frame);
      };
    list << lines.open(d, why, trace);
    if (!list.back()) {
      hub::log(Priority::Error, QStringLiteral("device %1: %2").arg(d.id, why));
      return 2;
    }
  }
  hub::Hub service(line.config, list);
  hub::LineLog lineLog(service.api().devices());
  lineLog.watchPanels(service.lines());
  std::unique_ptr<hub::MqttBridge> mqtt;
  // Before anything is announced: a stop at once after the start (systemd's, a test's)
  // still ends cleanly, once the event loop runs.
  platform::onTerminationSignal(&app, [&] {
    hub::log(Priority::Notice, QStringLiteral("stopping: the lines say goodbye"));
    if (mqtt) mqtt->stop();
    service.close();
    // Each line says goodbye (the go-offline frame) before the program ends.
    lines.finish();
    QCoreApplication::quit();
  });
  QString error;
  if (!service.listen(error)) {
    hub::log(Priority::Error, error);
    return 1;
  }
  // Where it listens, for people and for scripts that asked for port 0.
  QTextStream out(stdout);
  const QList<quint16> ports = service.ports();
  const char* scheme = line.config.certificate.isEmpty() ? "http" : "https";
  for (qsizetype i = 0; i < ports.size(); ++i) {
    const QHostAddress a = line.config.listen[i].address;
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + a.toString() + QLatin1Char(']')
                             : a.toString();
    out << "listening on " << scheme << "://" << host << ':' << ports[i] << "/api/v1\n";
  }
  if (!service.unixSocketPath().isEmpty())
    out << "listening on " << service.unixSocketPath() << '\n';
  out.flush();
  // The bridge to an MQTT broker, where configured: it connects in the background and
  // keeps trying; the hub serves its processors meanwhile.
  if (line.config.mqtt) {
    mqtt = std::make_unique<hub::MqttBridge>(service.api(), *line.config.mqtt);
    QObject::connect(mqtt.get(), &hub::MqttBridge::statusChanged,
                     [](const QString& text) { hub::log(Priority::Notice, text); });
    if (!mqtt->start(error)) {
      hub::log(Priority::Error, error);
      return 1;
    }
    out << "mqtt client " << mqtt->clientId() << " to " << line.config.mqtt->host << ':'
        << line.config.mqtt->port << '\n';
    out.flush();
    if (const auto warning = hub::credentialsInClearWarning(*line.config.mqtt))
      hub::log(Priority::Warning, *warning);
  }
  hub::log(Priority::Notice, QStringLiteral("started (version %1): %2 devices, %3 listeners")
                                 .arg(QStringLiteral(ZQ_VERSION))
                                 .arg(line.config.devices.size())
                                 .arg(ports.size() + (service.unixSocketPath().isEmpty() ? 0 : 1)));
  const int status = app.exec();
  hub::log(Priority::Notice, QStringLiteral("stopped"));
  return status;
}
