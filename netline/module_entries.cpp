// The entry points of the network transports' module (platform/network_port_module.h).
#include "netline/hub_devices.h"
#include "netline/hub_port.h"
#include "netline/tcp_port.h"
#include "platform/network_port_module.h"

// C linkage keeps the symbol's name unmangled, and default visibility exports it from the module.
// No parent is passed to the port, so the caller has to delete it.
extern "C" __attribute__((visibility("default"))) platform::SerialPort* zq_make_network_port(
    const platform::PortAddress& address) {
  if (address.isHub()) return new platform::HubPort(address);
  return new platform::TcpPort(address);
}

extern "C" __attribute__((visibility("default"))) bool zq_hub_device_map(const QString& url,
                                                                         bool chinese, int msecs,
                                                                         platform::PortMap* map,
                                                                         QString* error) {
  const std::optional<platform::PortMap> devices =
      platform::hubDeviceMap(url, chinese, msecs, error);
  // On failure *map stays as the caller left it, and the reason is already in *error.
  if (!devices) return false;
  *map = *devices;
  return true;
}
