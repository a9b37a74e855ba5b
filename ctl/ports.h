#pragma once
// Which port zq-ctl speaks on: COM 1 .. COM 16 as the panel maps them (the standard
// map or ZQ_PANEL_PORTS), a device path or a network address; and the list of them all.
#include <QString>
#include <memory>

#include "ctl/console.h"
#include "platform/serial_port.h"

namespace ctl {

struct OpenPort {
  std::unique_ptr<platform::SerialPort> port;  // open
  QString name;                                // "COM 3 (/dev/ttyUSB2)" or the path
  int com = 0;                                 // the COM number; 0 for a path or address
  QString device;                              // the device path or the address
};

// Opens the port named on the command line (empty: the first of COM 1 .. 16 that
// opens). Nothing, with the message given and *status set, when that fails.
std::optional<OpenPort> openPort(const QString& requested, Console& console, int* status);

// Why a port cannot be opened, in the user's language, and as a stable code.
QString openFailureText(platform::OpenFailure failure, const QString& errorText,
                        const Console& console);
const char* openFailureCode(platform::OpenFailure failure);

// zq-ctl ports: one line for each of COM 1 .. COM 16 (a run of ports without a device
// as one), or the JSON object that lists them all.
int listPorts(Console& console, bool json);

}  // namespace ctl
