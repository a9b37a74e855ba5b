#pragma once
// The processor's end of a network line: a TCP server at one address that takes one
// client at a time, as a serial device server does. A second client is turned away
// (closed at once) while the first is connected. A processor on its own network
// port: zq-vproc --listen tcp://127.0.0.1:PORT.
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace vproc {

class TcpLine : public QObject {
  Q_OBJECT
 public:
  explicit TcpLine(QObject* parent = nullptr);
  ~TcpLine() override;

  // Listens at host:port (port 0: a free one). False with the reason in *error. May be
  // called again after close(), for a line that comes back (on the same port).
  bool open(const QString& host, quint16 port, QString* error);
  // Stops listening and drops the client: to the panel the line has vanished.
  void close();
  // The address a panel connects to ("tcp://127.0.0.1:4001").
  QString address() const;

  // Writes to the client; nothing without one.
  void write(const QByteArray& bytes);
  // What was written and not yet sent is kept (TCP has it); nothing to release.
  void releasePanel() {}
  bool hasClient() const { return client_ != nullptr; }

 signals:
  void received(const QByteArray& bytes);

 private:
  void onNewConnection();

  QTcpServer server_;
  QHostAddress host_;
  quint16 port_ = 0;
  QPointer<QTcpSocket> client_;
};

}  // namespace vproc
