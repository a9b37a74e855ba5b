#pragma once
// A device of a zq-hub as a network line: the hub speaks the processor's protocol
// toward every panel from the state it holds, so the link runs on it as on any line
// (its round-trip-aware waits apply). "hub://HOST:PORT/ID" and "hubs://" (TLS) carry
// the line's bytes in binary WebSocket messages of /api/v1/devices/ID/line, with the
// bearer token from the file that ZQ_HUB_TOKEN_FILE names; "hub+unix:PATH#ID" carries
// them raw over the hub's Unix socket after an upgrade to "zq-line". It keeps the port
// contract of platform/serial_port.h: open() never blocks, a connection that is not
// made within kConnectBoundMs or that breaks closes the port.
#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QTimer>
#include <QWebSocket>

#include "platform/port_address.h"
#include "platform/serial_port.h"

namespace platform {

// The token in the file that ZQ_HUB_TOKEN_FILE names: empty when none is named; false,
// with the reason, when it cannot be read or every user may read it.
bool readHubToken(QByteArray* token, QString* error);

class HubPort : public QObject, public SerialPort {
  Q_OBJECT
 public:
  explicit HubPort(PortAddress address, QObject* parent = nullptr);
  ~HubPort() override;

  static constexpr int kConnectBoundMs = 3000;
  static constexpr qsizetype kMaxPending = 4096;
  static constexpr qsizetype kMaxHead = 4096;

  void setPortNumber(int) override {}
  int portNumber() const override { return 1; }
  QString deviceName(int number) const override;

  bool open() override;
  OpenFailure lastOpenFailure() const override { return failure_; }
  QString lastErrorText() const override { return errorText_; }
  void close() override;
  bool isOpen() const override { return open_; }
  OpenFailure probe(int number) override;

  int inBufferCount() override;
  void receiveWaiting() override;
  void discardInput() override;
  void discardOutput() override { pending_.clear(); }
  QByteArray readAll() override;
  void write(const QByteArray& bytes) override;
  void flushOutput(int msecs) override;
  bool waitForLine(int msecs) override;
  bool isNetworkLine() const override { return true; }
  bool isHubLine() const override { return true; }

 signals:
  void lineSettled();

 private:
  void becomeUp();
  void onGone(const QString& why);
  void readLocal();
  void send(const QByteArray& bytes);

  PortAddress address_;
  QWebSocket socket_;
  QLocalSocket local_;
  QTimer bound_;
  bool open_ = false;
  bool lineUp_ = false;
  QByteArray head_;      // the Unix socket's answer to the upgrade, until it ends
  QByteArray received_;  // the line's bytes, not yet read
  QByteArray pending_;   // written before the line was up
  OpenFailure failure_ = OpenFailure::None;
  QString errorText_;
};

}  // namespace platform
