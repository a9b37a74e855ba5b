#pragma once
// The address of a line to the processor: a device path ("/dev/ttyUSB0", colons
// allowed, as in /dev/serial/by-path names), "tcp://HOST:PORT" (raw TCP, as a serial
// device server or ser2net gives it) or "rfc2217://HOST:PORT" (Telnet with the
// serial-port option, which also sets the far side's line to 115200 8N1). An IPv6
// host is written in brackets: "tcp://[::1]:4000". A device of a zq-hub is
// "hub://HOST:PORT/ID" (the hub's WebSocket, "hubs://" with TLS) or
// "hub+unix:PATH#ID" (the hub's Unix socket).
#include <QString>
#include <optional>

namespace platform {

struct PortAddress {
  enum class Kind { Device, Tcp, Rfc2217, Hub, HubTls, HubUnix };

  Kind kind = Kind::Device;
  QString path;      // Device: the path as given; HubUnix: the socket's
  QString host;      // Tcp, Rfc2217, Hub, HubTls: without brackets
  quint16 port = 0;  // Tcp, Rfc2217, Hub, HubTls: 1..65535
  QString device;    // Hub, HubTls, HubUnix: the hub's device id

  bool isNetwork() const { return kind != Kind::Device; }
  bool isHub() const { return kind == Kind::Hub || kind == Kind::HubTls || kind == Kind::HubUnix; }
  // The address as the user writes it ("tcp://[::1]:4000", "/dev/ttyUSB0").
  QString text() const;

  // Reads an address; nothing, with the reason in *error, for text that is none (an
  // unknown scheme, a missing or bad port number, an empty host, nothing at all).
  // A server may take port 0 (any free port) with `anyPort`.
  static std::optional<PortAddress> parse(const QString& text, QString* error = nullptr,
                                          bool anyPort = false);
  // Whether text is written as a network address (has a scheme), valid or not.
  static bool looksLikeNetwork(const QString& text);
};

}  // namespace platform
