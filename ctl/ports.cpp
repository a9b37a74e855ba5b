#include "ctl/ports.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/port_address.h"
#include "platform/port_factory.h"
#include "platform/port_map.h"
#include "platform/tcp_port.h"

namespace ctl {
namespace {

QString comName(int number) { return QStringLiteral("COM %1").arg(number); }

// Opens the port and, on a network line, waits for the connection within its bound;
// zq-ctl may block, the window never does.
bool openLine(platform::SerialPort& port) {
  return port.open() && port.waitForLine(platform::TcpPort::kConnectBoundMs);
}

// "3", "COM3", "com 3" name a port number; nothing for anything else.
std::optional<int> portNumber(QString text) {
  text = text.trimmed();
  if (text.startsWith(QLatin1String("com"), Qt::CaseInsensitive)) text = text.mid(3).trimmed();
  bool ok = false;
  const int n = text.toInt(&ok);
  if (!ok || text.isEmpty() || !text.front().isDigit()) return std::nullopt;
  return n;
}

}  // namespace

QString openFailureText(platform::OpenFailure failure, const QString& errorText,
                        const Console& console) {
  switch (failure) {
    case platform::OpenFailure::None:
      return console.text(texts::kPortUsable);
    case platform::OpenFailure::DoesNotExist:
      return console.text(texts::kPortMissing);
    case platform::OpenFailure::InUse:
      return console.text(texts::kPortInUse);
    case platform::OpenFailure::PermissionDenied:
      return console.text(texts::kPortDenied);
    case platform::OpenFailure::Other:
      break;
  }
  return console.text(texts::kPortOther).arg(errorText);
}

std::optional<OpenPort> openPort(const QString& requested, Console& console, int* status) {
  const platform::PortMap map = platform::PortMap::fromEnvironment();
  if (requested.isEmpty()) {
    // As the panel starts: the first port that opens.
    for (int n = 1; n <= platform::PortMap::kPorts; ++n) {
      if (map.devicePath(n).isEmpty()) continue;
      std::unique_ptr<platform::SerialPort> port = platform::makeNumberedPort(map);
      port->setPortNumber(n);
      if (openLine(*port))
        return OpenPort{std::move(port),
                        QStringLiteral("%1 (%2)").arg(comName(n), map.devicePath(n))};
    }
    console.error(console.text(texts::kNoUsablePort));
    *status = kPortProblem;
    return std::nullopt;
  }

  std::unique_ptr<platform::SerialPort> port;
  QString name;
  if (const std::optional<int> n = portNumber(requested)) {
    if (*n < 1 || *n > platform::PortMap::kPorts) {
      console.error(console.text(texts::kNotAPort).arg(requested));
      *status = kUsage;
      return std::nullopt;
    }
    name = comName(*n);
    if (map.devicePath(*n).isEmpty()) {
      console.error(QStringLiteral("%1: %2").arg(name, console.text(texts::kPortNoDevice)));
      *status = kPortProblem;
      return std::nullopt;
    }
    name += QStringLiteral(" (%1)").arg(map.devicePath(*n));
    port = platform::makeNumberedPort(map);
    port->setPortNumber(*n);
  } else if (requested.contains(QLatin1Char('/'))) {
    // A path or a network address, taken whole: /dev/serial/by-path names have colons.
    name = requested;
    QString why;
    port = platform::makePort(requested, &why);
    if (!port) {
      console.error(QStringLiteral("%1: %2").arg(requested, why));
      *status = kUsage;
      return std::nullopt;
    }
  } else {
    console.error(console.text(texts::kNotAPort).arg(requested));
    *status = kUsage;
    return std::nullopt;
  }
  if (!openLine(*port)) {
    console.error(QStringLiteral("%1: %2").arg(
        name, openFailureText(port->lastOpenFailure(), port->lastErrorText(), console)));
    *status = kPortProblem;
    return std::nullopt;
  }
  return OpenPort{std::move(port), name};
}

int listPorts(Console& console, bool json) {
  const platform::PortMap map = platform::PortMap::fromEnvironment();
  QJsonArray list;
  for (int n = 1; n <= platform::PortMap::kPorts; ++n) {
    const QString device = map.devicePath(n);
    platform::OpenFailure failure = platform::OpenFailure::DoesNotExist;
    QString why = console.text(texts::kPortNoDevice);
    if (platform::PortAddress::looksLikeNetwork(device)) {
      // A network port is not connected to: the connection would take a device
      // server's one client place and open the serial line behind it.
      QString invalid;
      const bool valid = platform::PortAddress::parse(device, &invalid).has_value();
      failure = valid ? platform::OpenFailure::None : platform::OpenFailure::Other;
      why =
          valid ? console.text(texts::kPortNetwork) : console.text(texts::kPortOther).arg(invalid);
    } else if (!device.isEmpty()) {
      std::unique_ptr<platform::SerialPort> port = platform::makeNumberedPort(map);
      port->setPortNumber(n);
      const bool opened = port->open();
      failure = opened ? platform::OpenFailure::None : port->lastOpenFailure();
      why = openFailureText(failure, port->lastErrorText(), console);
      port->close();
    }
    if (json) {
      QJsonObject o{{QStringLiteral("port"), n},
                    {QStringLiteral("device"), device},
                    {QStringLiteral("usable"), failure == platform::OpenFailure::None}};
      if (failure != platform::OpenFailure::None) o.insert(QStringLiteral("reason"), why);
      if (platform::PortAddress::looksLikeNetwork(device))
        o.insert(QStringLiteral("network"), true);
      list.append(o);
    } else {
      console.out(QStringLiteral("%1  %2  %3").arg(comName(n), -6).arg(device, -24).arg(why));
    }
  }
  if (json) console.out(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
  return kDone;
}

}  // namespace ctl
