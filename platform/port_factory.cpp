#include "platform/port_factory.h"

#include "platform/hub_port.h"
#include "platform/numbered_port.h"
#include "platform/port_address.h"
#include "platform/qt_serial_port.h"
#include "platform/tcp_port.h"

namespace platform {

std::unique_ptr<SerialPort> makePort(const QString& text, QString* error) {
  const std::optional<PortAddress> address = PortAddress::parse(text, error);
  if (!address) return nullptr;
  if (address->isHub()) return std::make_unique<HubPort>(*address);
  if (address->isNetwork()) return std::make_unique<TcpPort>(*address);
  auto port = std::make_unique<QtSerialPort>(PortMap::single(address->path));
  port->setPortNumber(1);
  return port;
}

std::unique_ptr<SerialPort> makeNumberedPort(PortMap map) {
  return std::make_unique<NumberedPort>(std::move(map));
}

}  // namespace platform
