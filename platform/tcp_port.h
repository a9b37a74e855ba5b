#pragma once
// A network line to the processor: raw TCP to a serial device server ("tcp://"), or
// Telnet with the serial-port option ("rfc2217://"). One address, port number 1. It
// keeps the port contract of platform/serial_port.h: open() starts a connection in
// the background and never blocks; a connection that is not made within
// kConnectBoundMs, or that breaks, closes the port.
#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <optional>

#include "platform/port_address.h"
#include "platform/rfc2217_codec.h"
#include "platform/serial_port.h"

namespace platform {

class TcpPort : public QObject, public SerialPort {
  Q_OBJECT
 public:
  explicit TcpPort(PortAddress address, QObject* parent = nullptr);
  ~TcpPort() override;

  static constexpr int kConnectBoundMs = 3000;
  // What waits for the connection (written while it is being made) at most.
  static constexpr qsizetype kMaxPending = 4096;

  void setPortNumber(int) override {}
  int portNumber() const override { return 1; }
  QString deviceName(int number) const override;

  bool open() override;
  OpenFailure lastOpenFailure() const override { return failure_; }
  QString lastErrorText() const override { return errorText_; }
  void close() override;
  bool isOpen() const override { return open_; }
  // Never connects: a port that is not open is usable as configured.
  OpenFailure probe(int number) override;

  int inBufferCount() override;
  void discardInput() override;
  void discardOutput() override;
  QByteArray readAll() override;
  void write(const QByteArray& bytes) override;
  void flushOutput(int msecs) override;
  bool waitForLine(int msecs) override;
  bool isNetworkLine() const override { return true; }

  // The connection is made (and, for rfc2217, the far side's line set): bytes
  // written now go out at once.
  bool lineUp() const { return lineUp_; }

 private:
  void onConnected();
  void onGone(const QString& why);
  void takeIn();
  void drainSystem();
  void send(const QByteArray& bytes);
  void becomeUp();
  void tuneSocket();

  PortAddress address_;
  QTcpSocket socket_;
  QTimer bound_;
  std::optional<Rfc2217Codec> telnet_;
  bool open_ = false;
  bool lineUp_ = false;
  QByteArray received_;  // the line's bytes, not yet read
  QByteArray pending_;   // written before the line was up
  OpenFailure failure_ = OpenFailure::None;
  QString errorText_;
};

}  // namespace platform
