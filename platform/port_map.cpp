#include "platform/port_map.h"

#include <QtGlobal>

namespace platform {

PortMap PortMap::standard() {
  PortMap map;
  for (int i = 0; i < 4; ++i) map.paths_ << QStringLiteral("/dev/ttyUSB%1").arg(i);
  for (int i = 0; i < 4; ++i) map.paths_ << QStringLiteral("/dev/ttyACM%1").arg(i);
  for (int i = 0; i < 8; ++i) map.paths_ << QStringLiteral("/dev/ttyS%1").arg(i);
  return map;
}

PortMap PortMap::fromList(const QString& colonSeparatedPaths) {
  PortMap map;
  const QStringList parts = colonSeparatedPaths.split(QLatin1Char(':'));
  for (const QString& part : parts) {
    if (map.paths_.size() == kPorts) break;
    map.paths_ << part.trimmed();  // an empty entry keeps its number free
  }
  return map;
}

PortMap PortMap::fromEnvironment() {
  const QString list = qEnvironmentVariable("ZQ_PANEL_PORTS");
  if (list.trimmed().isEmpty()) return standard();
  return fromList(list);
}

QString PortMap::devicePath(int number) const {
  if (number < 1 || number > paths_.size()) return {};
  return paths_.at(number - 1);
}

}  // namespace platform
