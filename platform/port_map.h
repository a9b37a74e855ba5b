#pragma once
// Which line stands behind COM 1 .. COM 16 on this machine: a device path or a
// network address (platform/port_address.h) for each number.
#include <QString>
#include <QStringList>

namespace platform {

class PortMap {
 public:
  static constexpr int kPorts = 16;

  // The default map: COM 1-4 are /dev/ttyUSB0-3 (USB adapters, the usual case),
  // COM 5-8 /dev/ttyACM0-3, COM 9-16 /dev/ttyS0-7. ZQ_PANEL_PORTS, a list of
  // addresses (fromList), replaces it: its first address is COM 1.
  static PortMap fromEnvironment();
  static PortMap standard();
  // A list of addresses separated by ',' ("tcp://rack:4001,/dev/ttyUSB0"), which no
  // address contains. A list without ',' is read in the older form too, separated by
  // ':' ("/dev/ttyUSB0:/tmp/vtty"): there a ':' ends an entry only where a new one
  // begins (with '/', a scheme, or an empty entry), so that a path with colons
  // (/dev/serial/by-path/…) or a network address in it stays whole. An empty entry
  // keeps its number free.
  static PortMap fromList(const QString& list);
  // COM 1 is the one address given, taken whole.
  static PortMap single(const QString& address);

  // The address behind a port number (a device path or tcp://, rfc2217://), empty for
  // a number without one.
  QString devicePath(int number) const;
  // What the port list shows beside the number: a name given (a hub's name for its
  // device), else a hub's device id; empty for other lines.
  QString label(int number) const;
  void setLabel(int number, const QString& label);

 private:
  QStringList paths_;  // index 0 is COM 1
  QStringList labels_;
};

}  // namespace platform
