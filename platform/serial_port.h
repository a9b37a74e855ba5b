#pragma once
// The line to the processor, as the panel uses it: a numbered port (1..16) whose
// address (platform/port_map.h) is a serial device or a network connection, read by
// the link's tick. Every transport keeps this contract:
//
// - Readiness. Bytes arriving on an open port post an event to the event loop of the
//   port's thread (a socket notifier's), so that a tick driver that sleeps through
//   idle ticks (link/tick_driver.h) wakes and the next tick finds them counted. The
//   link reads no notification itself; it asks inBufferCount(), which may also take
//   in what the event brought (a transport that unwraps a protocol does it there).
// - Hang-up. When the line or the connection is gone (a device pulled, a pty's far
//   end closed, the peer closed or reset the connection, keep-alive gave up) the port
//   closes itself: isOpen() turns false, inBufferCount() reads 0, writes are dropped,
//   and the link's watchdog ends the link as on any silent line. Bytes not yet read
//   go with it.
// - Discarding input drops what was received and not read, including what waits in
//   the system (the tty's or the socket's buffer); control traffic of the transport
//   itself (Telnet negotiation) is still acted on.
// - Discarding output takes back only bytes the system has not taken yet: on a
//   serial line what sits in the program's queue, on a network line what was queued
//   while the connection was being made. Bytes handed to the driver or the socket
//   are on their way and are never taken back.
// - Probing. The transport decides whether a port that is not open may be opened to
//   find out whether it is usable: a serial device is, a network port never (it is
//   listed as configured, since a probe's connection would take a device server's
//   one client place and open the serial device behind it).
// - Opening never blocks on the network: a network port is open from open() on and
//   connects in the background within a bound; a connection that fails closes the
//   port (hang-up). Each new connection drops what was waiting from before it before
//   the first byte is sent. A tool that may wait asks waitForLine().
#include <QByteArray>
#include <QString>

namespace platform {

// Why an open failed (or, on a network line, why the connection was not made). A port
// that does not exist or is held by another program is left out of the port list; any
// other failure still lists the port.
enum class OpenFailure {
  None,
  DoesNotExist,
  InUse,
  PermissionDenied,
  NotATerminal,  // the path is a file or a device other than a terminal
  Refused,       // the device server refused the connection
  Unreachable,   // the name or the network did not lead to it, or nothing answered
  Other
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  virtual void setPortNumber(int number) = 0;  // 1..16
  virtual int portNumber() const = 0;
  // The address behind a port number (shown to the user as a tooltip), empty if none.
  virtual QString deviceName(int number) const = 0;
  // A name for the port list beside the number (a hub's room), empty if none.
  virtual QString portLabel(int /*number*/) const { return {}; }

  // Opens the current port with the fixed line settings (115200 8N1, raw).
  virtual bool open() = 0;
  virtual OpenFailure lastOpenFailure() const = 0;
  virtual QString lastErrorText() const = 0;
  // What the last failure adds, for a person to act on: who holds a port in use (when
  // the system tells), the group that may open a device refused for permission.
  virtual QString lastFailureDetail() const { return {}; }
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // Whether port `number` could be used, without touching the port that is open: a
  // serial port that is not open is tried on a handle of its own, a network port is
  // usable when its address is (never connected to); the open port itself (its own
  // number) is asked only whether its line is still there, and gives DoesNotExist once
  // it is gone.
  virtual OpenFailure probe(int number) = 0;
  // What the last probe found out besides its verdict: the lock file of the program
  // that holds a port in use, or a stale lock file it did not honour, with its path.
  virtual QString probeDetail() const { return {}; }
  // The programs that have port `number` open, as far as the system tells ("picocom
  // (pid 1234)"). Slow (it looks through every process), so asked only where a message
  // is about to name them, never by a probe.
  virtual QString holdersOf(int /*number*/) { return {}; }

  // Bytes received and not yet read; 0 on a closed port, never an error.
  virtual int inBufferCount() = 0;
  // Takes into the receive buffer what the system has received and the event loop has
  // not read in yet: a program that was held up calls it before it trusts a count of 0.
  virtual void receiveWaiting() {}
  virtual void discardInput() = 0;
  // Drops bytes that wait to be sent and that the line's driver has not taken yet.
  virtual void discardOutput() = 0;
  virtual QByteArray readAll() = 0;
  // Queues bytes for sending; a no-op on a closed port.
  virtual void write(const QByteArray& bytes) = 0;
  // Waits at most msecs for queued bytes to reach the line (used before exit).
  virtual void flushOutput(int msecs) = 0;
  // A line through a network (a device server, ser2net): its round trip may be longer
  // than the protocol's waits, which the link then stretches to what it measures.
  virtual bool isNetworkLine() const { return false; }
  // A device of a zq-hub: the far side is the hub, which also sends the two frames only
  // a hub sends (wire::command::HubSoundOn, HubReportBegins).
  virtual bool isHubLine() const { return false; }
  // Blocks at most msecs until the line is up (a network connection made) and tells
  // whether it is; a serial line is up while it is open. For tools only: the window
  // never waits.
  virtual bool waitForLine(int /*msecs*/) { return isOpen(); }
};

}  // namespace platform
