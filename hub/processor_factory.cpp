#include "hub/processor_factory.h"

#include "hub/session_processor.h"
#include "platform/port_factory.h"

namespace hub {

std::unique_ptr<SessionProcessor> openProcessor(const DeviceConfig& device, LineClock& clock,
                                                QString& error) {
  std::unique_ptr<platform::SerialPort> port = platform::makePort(device.address, &error);
  if (!port) return nullptr;
  auto p = std::make_unique<SessionProcessor>(std::move(port), device.model, device.muteInReports,
                                              &clock);
  p->start();
  return p;
}

}  // namespace hub
