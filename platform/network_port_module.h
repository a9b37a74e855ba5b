#pragma once
// The network transports (netline/: tcp:// and rfc2217://, tcp_port.*; a hub's hub://,
// hub_port.* and its list of devices, hub_devices.*) are a module of their own, which
// the port factory loads at the first network address: a program that only ever opens
// serial devices never loads Qt Network, Qt WebSockets and what they pull in (Kerberos,
// GSSAPI, libproxy). The module's entry points (netline/module_entries.cpp) make its
// port and ask a hub for its devices.
#include <QString>

#include "platform/port_address.h"
#include "platform/port_map.h"
#include "platform/serial_port.h"

namespace platform {

// The entry point's name, and what it is: the port of a network address, owned by the
// caller.
inline constexpr char kNetworkPortEntry[] = "zq_make_network_port";
using MakeNetworkPort = SerialPort* (*)(const PortAddress& address);
// platform::hubDeviceMap: false with the reason in *error, else the map in *map.
inline constexpr char kHubDeviceMapEntry[] = "zq_hub_device_map";
using HubDeviceMap = bool (*)(const QString& url, bool chinese, int msecs, PortMap* map,
                              QString* error);

}  // namespace platform
