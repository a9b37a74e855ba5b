#pragma once
// A zq-hub's devices as the window's port list: COM 1 .. COM 16 become the hub's
// rooms (hub://HOST:PORT/ID, hubs:// for an https hub), each named as the hub names it.
#include <QString>
#include <optional>

#include "platform/port_map.h"

namespace platform {

// Asks the hub at `url` (http://HOST:PORT or https://HOST:PORT) for its devices, with
// the token from ZQ_HUB_TOKEN_FILE, waiting at most `msecs`. Nothing, with the reason,
// when the hub cannot be asked or names no device.
std::optional<PortMap> hubDeviceMap(const QString& url, bool chinese, int msecs, QString* error);

}  // namespace platform
