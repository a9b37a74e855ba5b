#pragma once
// The one place where an address becomes a port: a device path is a serial port
// (QSerialPort), "tcp://HOST:PORT" a raw TCP connection, "rfc2217://HOST:PORT" a
// Telnet connection that also sets the far side's line, "hub://HOST:PORT/ID",
// "hubs://..." and "hub+unix:PATH#ID" a device of a zq-hub. The window, zq-ctl and any
// service get their ports here.
#include <QString>
#include <memory>
#include <optional>

#include "platform/port_map.h"
#include "platform/serial_port.h"

namespace platform {

// The port of one address, as its port number 1. Nothing for text that is no address,
// with the reason in *error.
std::unique_ptr<SerialPort> makePort(const QString& address, QString* error = nullptr);

// COM 1 .. COM 16 of a map, each number on the transport its address asks for.
std::unique_ptr<SerialPort> makeNumberedPort(PortMap map);

// A zq-hub's devices as the window's port list (netline/hub_devices.h), asked through
// the network transports' module.
std::optional<PortMap> askHubForDevices(const QString& url, bool chinese, int msecs,
                                        QString* error);

}  // namespace platform
