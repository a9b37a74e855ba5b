#pragma once
// The serial line to the processor, as the panel uses it: a numbered port (1..16),
// polled by the 1 ms tick, no receive notifications.
#include <QByteArray>
#include <QString>

namespace platform {

// Why an open failed. A port that does not exist or is held by another program is
// left out of the port list; any other failure still lists the port.
enum class OpenFailure { None, DoesNotExist, InUse, PermissionDenied, Other };

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  virtual void setPortNumber(int number) = 0;  // 1..16
  virtual int portNumber() const = 0;
  // The device behind a port number (shown to the user as a tooltip), empty if none.
  virtual QString deviceName(int number) const = 0;

  // Opens the current port with the fixed line settings (115200 8N1, raw).
  virtual bool open() = 0;
  virtual OpenFailure lastOpenFailure() const = 0;
  virtual QString lastErrorText() const = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // Whether port `number` could be used, without touching the port that is open: a
  // port that is not open is opened and closed on a handle of its own; the open port
  // itself (its own number) is asked only whether its device is still there, and gives
  // DoesNotExist once it is gone.
  virtual OpenFailure probe(int number) = 0;

  // Bytes received and not yet read; 0 on a closed port, never an error.
  virtual int inBufferCount() = 0;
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
};

}  // namespace platform
