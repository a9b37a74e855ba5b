#pragma once
// A network line to the processor: raw TCP to a serial device server ("tcp://"), or
// Telnet with the serial-port option ("rfc2217://"). One address, port number 1. It
// keeps the port contract of platform/serial_port.h: open() starts a connection in
// the background and never blocks; a connection that is not made within
// kConnectBoundMs, or that breaks, closes the port.
//
// A new connection goes through three steps before the first byte is sent: made,
// negotiated (rfc2217 only: the far side has answered the serial-port option), and
// settled: a device server forwards what its serial line received before this client
// came (the processor's output to an earlier one) only once it has opened the line,
// which is after the connection is made; so whatever arrives until the line has been
// quiet for a while (the time the connection took, at least kQuietMs, in all at most
// kMaxSettleMs) is dropped.
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <optional>

#include "netline/rfc2217_codec.h"
#include "platform/port_address.h"
#include "platform/serial_port.h"

namespace platform {

class TcpPort : public QObject, public SerialPort {
  Q_OBJECT
 public:
  explicit TcpPort(PortAddress address, QObject* parent = nullptr);
  ~TcpPort() override;

  static constexpr int kConnectBoundMs = 3000;
  static constexpr int kQuietMs = 20;
  static constexpr int kMaxSettleMs = 250;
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
  void receiveWaiting() override;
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
  // The connection is made (the line may not be up yet).
  bool connected() const { return open_ && socket_.state() == QAbstractSocket::ConnectedState; }

 signals:
  // The line came up, or the port closed while it was not up yet.
  void lineSettled();

 private:
  void onConnected();
  void onGone(const QString& why, OpenFailure failure = OpenFailure::Other);
  void takeIn();
  void drainSystem();
  void send(const QByteArray& bytes);
  void becomeUp();
  void startSettling();
  void tuneSocket();

  PortAddress address_;
  QTcpSocket socket_;
  QTimer bound_;
  QTimer settle_;
  QElapsedTimer connecting_;  // since open()
  QElapsedTimer settling_;    // since the line was negotiated
  int quietMs_ = kQuietMs;
  std::optional<Rfc2217Codec> telnet_;
  bool open_ = false;
  bool lineUp_ = false;
  QByteArray received_;  // the line's bytes, not yet read
  QByteArray pending_;   // written before the line was up
  OpenFailure failure_ = OpenFailure::None;
  QString errorText_;
};

}  // namespace platform
