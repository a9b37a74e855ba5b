#include "vproc/tcp_line.h"

namespace vproc {

TcpLine::TcpLine(QObject* parent) : QObject(parent) {
  connect(&server_, &QTcpServer::newConnection, this, &TcpLine::onNewConnection);
}

// The client goes first, on its own: left among the server's children to the end,
// Qt 6.4 takes it for a shared object deleted directly and says so at exit.
TcpLine::~TcpLine() {
  if (!client_) return;
  client_->disconnect(this);
  client_->abort();
  delete client_.data();
}

bool TcpLine::open(const QString& host, quint16 port, QString* error) {
  // QHostAddress parses numeric addresses and resolves no host names, so "localhost" is translated
  // by hand to 127.0.0.1.
  const QHostAddress address = host == QLatin1String("localhost")
                                   ? QHostAddress(QHostAddress::LocalHost)
                                   : QHostAddress(host);
  if (address.isNull()) {
    *error = QStringLiteral("%1 is no IP address to listen at").arg(host);
    return false;
  }
  // Back on the port it had, once it had one.
  const quint16 wanted = port_ != 0 ? port_ : port;
  if (!server_.listen(address, wanted)) {
    *error = QStringLiteral("cannot listen at %1:%2: %3")
                 .arg(address.toString())
                 .arg(wanted)
                 .arg(server_.errorString());
    return false;
  }
  host_ = address;
  // Asked of the server after listening, because a wanted port of 0 lets the system choose the
  // number.
  port_ = server_.serverPort();
  return true;
}

void TcpLine::close() {
  server_.close();
  if (QTcpSocket* const socket = client_.data()) {
    // Its handlers go first: abort() reports the disconnection at once, and the
    // handler would forget (and delete) the client in the middle of this.
    client_ = nullptr;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

QString TcpLine::address() const {
  const QString host = host_.protocol() == QAbstractSocket::IPv6Protocol
                           ? QStringLiteral("[%1]").arg(host_.toString())
                           : host_.toString();
  return QStringLiteral("tcp://%1:%2").arg(host).arg(port_);
}

void TcpLine::onNewConnection() {
  // One signal may stand for several waiting connections, so the queue is emptied.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    if (client_) {
      socket->abort();  // one client at a time
      socket->deleteLater();
      continue;
    }
    client_ = socket;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
      const QByteArray bytes = socket->readAll();
      if (!bytes.isEmpty()) emit received(bytes);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      // Compared first, so that a refused or earlier socket cannot clear its successor.
      if (client_ == socket) client_ = nullptr;
      socket->deleteLater();
    });
  }
}

void TcpLine::write(const QByteArray& bytes) {
  // Bytes written without a connected client are dropped, not kept for the next one.
  if (!client_ || client_->state() != QAbstractSocket::ConnectedState) return;
  client_->write(bytes);
  client_->flush();
}

}  // namespace vproc
