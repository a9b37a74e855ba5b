#pragma once
// Whether another program holds a serial device, and who, as far as the system tells:
// an exclusive flock on the device (as several terminal programs take), an open that
// the device refuses as busy (TIOCEXCL), and the UUCP-style lock file in /run/lock
// (LCK..ttyUSB0), which is honoured only while the process it names runs on this host
// (and, where it names its program as Qt's do, runs that program).
#include <QString>

#include "platform/serial_port.h"

namespace platform {

// A lock file for a device, and what it says.
struct DeviceLockFile {
  enum class State { None, Held, Stale };
  State state = State::None;
  QString path;
  // "picocom (pid 1234)", "of the host other", "process 1234 is not running",
  // "process 1234 is sleep now, not zq-hub"
  QString why;
};
DeviceLockFile lockFileOf(const QString& devicePath);

// The programs of this user that have the device open, "picocom (pid 1234)", joined;
// empty when none is found (another user's are not visible).
QString holdersOf(const QString& devicePath);

// What opening `devicePath` on a plain handle says, without any lock file or sync of
// its own: None when it is usable; *detail names the lock file of the program that
// holds it, or the stale one that was found (and is not honoured). It does not look
// for the programs that have the device open (holdersOf): that walks every process.
OpenFailure probeDevice(const QString& devicePath, QString* detail);

// Takes an exclusive flock on an open device; false when another program holds one.
bool lockDevice(int fd);

}  // namespace platform
