/*
 * Turns what the user calls a port into an open serial port, and lists the state of all the
 * numbered ones. Both jobs read the port map from the environment anew and share the functions
 * that put an open failure into words and into a stable code. openPort hands over a port only
 * after its line is up; on a failure it gives the message itself and sets the status, so its
 * caller just returns that. The listing tries each local device by opening and closing it, but
 * leaves network addresses unconnected.
 */
#include "ctl/ports.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ctl/json_form.h"
#include "netline/tcp_port.h"
#include "platform/port_address.h"
#include "platform/port_factory.h"
#include "platform/port_map.h"

namespace ctl {
namespace {

QString comName(int number) { return QStringLiteral("COM %1").arg(number); }

// Opens the port and, on a network line, waits for the connection within its bound;
// zq-ctl may block, the window never does.
bool openLine(platform::SerialPort& port) {
  // The wait is reached only when open() succeeded; a network line that does not come up within
  // the bound counts as a failure like any other.
  return port.open() && port.waitForLine(platform::TcpPort::kConnectBoundMs);
}

// "3", "COM3", "com 3" name a port number; nothing for anything else.
std::optional<int> portNumber(QString text) {
  text = text.trimmed();
  if (text.startsWith(QLatin1String("com"), Qt::CaseInsensitive)) text = text.mid(3).trimmed();
  bool ok = false;
  const int n = text.toInt(&ok);
  // toInt takes a sign as well, so "+3" and "-3" would pass without the digit test. The range is
  // not checked here: "99" gives 99, and openPort refuses it with its own message.
  if (!ok || text.isEmpty() || !text.front().isDigit()) return std::nullopt;
  return n;
}

}  // namespace

// Also words the good case, as the listing prints a text for a usable port too. The failures
// without a text of their own share the last one, which carries the system's errorText.
QString openFailureText(platform::OpenFailure failure, const QString& errorText,
                        const Console& console) {
  switch (failure) {
    case platform::OpenFailure::None:
      return console.text(texts::kPortUsable);
    case platform::OpenFailure::DoesNotExist:
      return console.text(texts::kPortMissing);
    case platform::OpenFailure::InUse:
      // Who holds it, when the system tells.
      return errorText.isEmpty() ? console.text(texts::kPortInUse)
                                 : console.text(texts::kPortInUse) + QStringLiteral(" (") +
                                       errorText + QLatin1Char(')');
    case platform::OpenFailure::PermissionDenied:
      return console.text(texts::kPortDenied);
    case platform::OpenFailure::NotATerminal:
    case platform::OpenFailure::Refused:
    case platform::OpenFailure::Unreachable:
    case platform::OpenFailure::Other:
      break;
  }
  return console.text(texts::kPortOther).arg(errorText);
}

// Groups the failures as openFailureText does; a failure given its own text there needs its own
// code here, or the two will tell different things.
const char* openFailureCode(platform::OpenFailure failure) {
  switch (failure) {
    case platform::OpenFailure::None:
      return "";
    case platform::OpenFailure::DoesNotExist:
      return errors::kPortMissing.code;
    case platform::OpenFailure::InUse:
      return errors::kPortInUse.code;
    case platform::OpenFailure::PermissionDenied:
      return errors::kPortDenied.code;
    case platform::OpenFailure::NotATerminal:
    case platform::OpenFailure::Refused:
    case platform::OpenFailure::Unreachable:
    case platform::OpenFailure::Other:
      break;
  }
  return errors::kPortError.code;
}

std::optional<OpenPort> openPort(const QString& requested, Console& console, int* status) {
  const platform::PortMap map = platform::PortMap::fromEnvironment();
  // In this search no single failure is told: a port that is busy or denied is passed over, and
  // only when none opens is there one message. A network address in the map is waited for, so it
  // can hold the search up for the connection bound.
  if (requested.isEmpty()) {
    // As the panel starts: the first port that opens.
    for (int n = 1; n <= platform::PortMap::kPorts; ++n) {
      if (map.devicePath(n).isEmpty()) continue;
      // Each try has a port object of its own, which is gone before the next number is tried.
      std::unique_ptr<platform::SerialPort> port = platform::makeNumberedPort(map);
      port->setPortNumber(n);
      if (openLine(*port))
        return OpenPort{std::move(port),
                        QStringLiteral("%1 (%2)").arg(comName(n), map.devicePath(n)), n,
                        map.devicePath(n)};
    }
    console.error(errors::kNoUsablePort.code, console.text(texts::kNoUsablePort));
    *status = kPortProblem;
    return std::nullopt;
  }

  std::unique_ptr<platform::SerialPort> port;
  QString name;
  int com = 0;
  // A number is looked for before a path. What is wrong in form ends with kUsage; a port that is
  // named properly but cannot be used ends with kPortProblem.
  if (const std::optional<int> n = portNumber(requested)) {
    if (*n < 1 || *n > platform::PortMap::kPorts) {
      console.error(errors::kNotAPort.code, console.text(texts::kNotAPort).arg(requested));
      *status = kUsage;
      return std::nullopt;
    }
    name = comName(*n);
    com = *n;
    if (map.devicePath(*n).isEmpty()) {
      console.error(errors::kPortNoDevice.code,
                    QStringLiteral("%1: %2").arg(name, console.text(texts::kPortNoDevice)));
      *status = kPortProblem;
      return std::nullopt;
    }
    // Added only once a device is known: the message above says "COM 3", the later ones "COM 3
    // (/dev/ttyUSB2)".
    name += QStringLiteral(" (%1)").arg(map.devicePath(*n));
    port = platform::makeNumberedPort(map);
    port->setPortNumber(*n);
  } else if (requested.contains(QLatin1Char('/'))) {
    // A path or a network address, taken whole: /dev/serial/by-path names have colons.
    name = requested;
    QString why;
    port = platform::makePort(requested, &why);
    if (!port) {
      console.error(errors::kBadAddress.code, QStringLiteral("%1: %2").arg(requested, why));
      *status = kUsage;
      return std::nullopt;
    }
  } else {
    // Neither a number nor anything with a slash: a bare "ttyUSB0" ends here, as a device needs
    // its path.
    console.error(errors::kNotAPort.code, console.text(texts::kNotAPort).arg(requested));
    *status = kUsage;
    return std::nullopt;
  }
  if (!openLine(*port)) {
    console.error(
        openFailureCode(port->lastOpenFailure()),
        QStringLiteral("%1: %2").arg(
            name, openFailureText(port->lastOpenFailure(), port->lastErrorText(), console)));
    *status = kPortProblem;
    return std::nullopt;
  }
  // com is still 0 for a path or an address, and then the requested text is itself the device.
  return OpenPort{std::move(port), name, com, com > 0 ? map.devicePath(com) : requested};
}

int listPorts(Console& console, bool json) {
  const platform::PortMap map = platform::PortMap::fromEnvironment();
  QJsonArray list;
  QStringList lines;
  int freeFrom = 0;  // the first of a run of ports without a device
  // Closes the run of ports without a device that ends just before next, and does nothing when
  // none is open. With COM 5 to COM 8 empty, freeFrom is 5 and next is 9, which gives "COM 5 ..
  // COM 8"; with next 6 it is "COM 5" alone.
  const auto endFreeRun = [&](int next) {
    if (freeFrom == 0) return;
    const bool one = next - 1 == freeFrom;
    const QString which =
        one ? comName(freeFrom)
            : QStringLiteral("%1 .. %2").arg(comName(freeFrom), comName(next - 1));
    // 31 columns are the 6 of the port name, 2 spaces and the 23 of the device in the line format
    // below, so the texts of both kinds of line start in the same column.
    lines << QStringLiteral("%1  %2")
                 .arg(which, -31)
                 .arg(console.text(one ? texts::kPortNoDevice : texts::kPortsNoDevice));
    freeFrom = 0;
  };
  for (int n = 1; n <= platform::PortMap::kPorts; ++n) {
    const QString device = map.devicePath(n);
    QJsonObject entry{{QStringLiteral("port"), json::port(n, device)}};
    if (device.isEmpty()) {
      entry.insert(QStringLiteral("usable"), false);
      entry.insert(QStringLiteral("reason"),
                   json::reason(errors::kPortNoDevice.code, console.text(texts::kPortNoDevice)));
      // The JSON list has an entry for each port; only the text lines draw a run together, so no
      // line is added here.
      list.append(entry);
      if (freeFrom == 0) freeFrom = n;
      continue;
    }
    // Has to come before this port's own line is added, or the run would be printed after it.
    endFreeRun(n);
    platform::OpenFailure failure = platform::OpenFailure::None;
    QString why;
    const bool network = platform::PortAddress::looksLikeNetwork(device);
    if (network) {
      // A network port is not connected to: the connection would take a device
      // server's one client place and open the serial line behind it.
      QString invalid;
      // Only the form of the address is checked, so "usable" on a network port says that the
      // address can be parsed, not that anything answers there.
      const bool valid = platform::PortAddress::parse(device, &invalid).has_value();
      failure = valid ? platform::OpenFailure::None : platform::OpenFailure::Other;
      why =
          valid ? console.text(texts::kPortNetwork) : console.text(texts::kPortOther).arg(invalid);
      entry.insert(QStringLiteral("network"), true);
    } else {
      std::unique_ptr<platform::SerialPort> port = platform::makeNumberedPort(map);
      port->setPortNumber(n);
      // A plain open() is enough, as no network line comes this way.
      const bool opened = port->open();
      failure = opened ? platform::OpenFailure::None : port->lastOpenFailure();
      why = openFailureText(failure, port->lastErrorText(), console);
      port->close();
    }
    entry.insert(QStringLiteral("usable"), failure == platform::OpenFailure::None);
    if (failure != platform::OpenFailure::None)
      entry.insert(QStringLiteral("reason"), json::reason(openFailureCode(failure), why));
    list.append(entry);
    lines << QStringLiteral("%1  %2  %3").arg(comName(n), -6).arg(device, -23).arg(why);
  }
  // A run that reaches the last port has no port after it to end it. With 16 ports next is 17, and
  // the run ends at COM 16.
  endFreeRun(platform::PortMap::kPorts + 1);
  if (json) {
    QJsonObject o = json::head(QStringLiteral("ports"));
    o.insert(QStringLiteral("ports"), list);
    // The listing itself succeeded, however many ports are unusable; a script has to look at each
    // entry's "usable".
    o.insert(QStringLiteral("ok"), true);
    o.insert(QStringLiteral("status"), kDone);
    console.out(json::line(o));
  } else {
    for (const QString& l : lines) console.out(l);
  }
  return kDone;
}

}  // namespace ctl
