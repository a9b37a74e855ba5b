// zq-hub: the processors' lines, shared with many clients over HTTP and WebSocket.
#include <QCoreApplication>
#include <QTextStream>
#include <memory>
#include <vector>

#include "hub/hub.h"
#include "hub/mqtt_bridge.h"
#include "hub/options.h"
#include "hub/processor_factory.h"
#include "platform/termination_signals.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("zq-hub"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ZQ_VERSION));
  QTextStream err(stderr);
  const hub::CommandLine line = hub::parseCommandLine(app.arguments());
  if (line.exitNow) return line.exitStatus;
  if (!line.error.isEmpty()) {
    err << "zq-hub: " << line.error << '\n';
    return 2;
  }
  hub::LineClock clock;  // before the processors, which leave it as they go
  std::vector<std::unique_ptr<hub::SessionProcessor>> processors;
  QList<hub::Processor*> list;
  for (const hub::DeviceConfig& d : line.config.devices) {
    QString why;
    processors.push_back(hub::openProcessor(d, clock, why));
    if (!processors.back()) {
      err << "zq-hub: device " << d.id << ": " << why << '\n';
      return 2;
    }
    list << processors.back().get();
  }
  hub::Hub service(line.config, list);
  std::unique_ptr<hub::MqttBridge> mqtt;
  // Before anything is announced: a stop at once after the start (systemd's, a test's)
  // still ends cleanly, once the event loop runs.
  platform::onTerminationSignal(&app, [&] {
    if (mqtt) mqtt->stop();
    service.close();
    // Each line says goodbye (the go-offline frame) before the program ends.
    for (auto& p : processors) p->finish();
    QCoreApplication::quit();
  });
  QString error;
  if (!service.listen(error)) {
    err << "zq-hub: " << error << '\n';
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
    QObject::connect(mqtt.get(), &hub::MqttBridge::statusChanged, [](const QString& text) {
      QTextStream(stderr) << "zq-hub: " << text << '\n';
    });
    if (!mqtt->start(error)) {
      err << "zq-hub: " << error << '\n';
      return 1;
    }
    out << "mqtt client " << mqtt->clientId() << " to " << line.config.mqtt->host << ':'
        << line.config.mqtt->port << '\n';
    out.flush();
    if (const auto warning = hub::credentialsInClearWarning(*line.config.mqtt))
      err << "zq-hub: " << *warning << Qt::endl;
  }
  return app.exec();
}
