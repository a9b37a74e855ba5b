#pragma once
// Which device stands behind COM 1 .. COM 16 on this machine.
#include <QString>
#include <QStringList>

namespace platform {

class PortMap {
 public:
  static constexpr int kPorts = 16;

  // The default map: COM 1-4 are /dev/ttyUSB0-3 (USB adapters, the usual case),
  // COM 5-8 /dev/ttyACM0-3, COM 9-16 /dev/ttyS0-7. ZQ_PANEL_PORTS, a colon-separated
  // list of device paths, replaces it: its first path is COM 1.
  static PortMap fromEnvironment();
  static PortMap standard();
  static PortMap fromList(const QString& colonSeparatedPaths);

  // Device path of a port number, empty for a number without a device.
  QString devicePath(int number) const;

 private:
  QStringList paths_;  // index 0 is COM 1
};

}  // namespace platform
