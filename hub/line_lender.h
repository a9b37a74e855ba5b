#pragma once
// Lending a processor's line to the desktop panel: a raw TCP port of its own per device
// (off unless configured; loopback only unless an allow-list names other networks,
// since raw bytes carry no token). While a panel is attached the hub has stepped back
// from the line (the go-offline frame) and passes the bytes through unchanged both
// ways; when the panel leaves, the hub connects again and its clients hear what changed.
// One panel at a time: a second is refused.
#include <QDateTime>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include "hub/config.h"
#include "hub/panel_commands.h"

class QTcpSocket;

namespace platform {
class SerialPort;
}

namespace hub {

// The side of a processor that lends its line.
class LendableLine {
 public:
  virtual ~LendableLine() = default;
  // Leaves the line (the go-offline frame) and stops using it; shows itself lent.
  virtual void lendTo(const QString& peer) = 0;
  // Takes the line back: connect and the report of all settings. `effectMode` is the
  // mode the panel left current (PanelCommands::effectMode()).
  virtual void takeBack(std::optional<int> effectMode) = 0;
  virtual platform::SerialPort& linePort() = 0;
};

class LineLender : public QObject {
  Q_OBJECT
 public:
  LineLender(LendableLine& line, QList<Subnet> allowed, QObject* parent = nullptr);
  // At the hub's end: the panel's connection closes, and the line is not taken back.
  ~LineLender() override;
  bool listen(const QHostAddress& address, quint16 port, QString& error);
  quint16 port() const { return server_.serverPort(); }
  bool attached() const { return !panel_.isNull(); }

 private:
  void onConnection();
  void pump();
  void detach();

  LendableLine& line_;
  QList<Subnet> allowed_;
  QTcpServer server_;
  QPointer<QTcpSocket> panel_;
  PanelCommands commands_;
  // The port is polled, as the link polls it; 1 ms keeps the line's timing.
  QTimer poll_;
};

}  // namespace hub
